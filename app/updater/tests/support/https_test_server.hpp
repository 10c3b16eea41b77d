#pragma once
// A small HTTPS server on 127.0.0.1 for tests: fixed answers by path, every request target
// recorded. Serves one connection at a time on its own thread and stops with the object.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <pilloscope/posix/unique_fd.hpp>

struct ssl_ctx_st; // OpenSSL's SSL_CTX, kept out of this header

namespace pilloscope::test_support {

// A TCP socket listening on 127.0.0.1 at a free port, which is written to `port`; none when
// that fails.
[[nodiscard]] UniqueFd listen_on_loopback(int& port);

struct TestAnswer {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Runs on the server's thread before the answer goes out; lets a test hold a request.
    std::function<void()> before_reply;
};

struct TestRequest {
    std::string target; // path and query, as sent
    std::string head;   // the whole request head
};

class HttpsTestServer {
public:
    // Serves with the given certificate chain and key (PEM files).
    HttpsTestServer(const std::filesystem::path& certificate, const std::filesystem::path& key);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // "https://127.0.0.1:<port><path>".
    [[nodiscard]] std::string url(std::string_view path) const;
    // The answer for a path (without query); 404 for paths without one.
    void answer(const std::string& path, TestAnswer answer);
    [[nodiscard]] std::vector<TestRequest> requests() const;

private:
    void serve();
    void serve_one(int connection);

    struct ContextFree {
        void operator()(ssl_ctx_st* context) const;
    };
    std::unique_ptr<ssl_ctx_st, ContextFree> context_;
    UniqueFd listener_;
    UniqueFd stop_read_;
    UniqueFd stop_write_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, TestAnswer> answers_;
    std::vector<TestRequest> requests_;
    std::thread thread_;
};

} // namespace pilloscope::test_support
