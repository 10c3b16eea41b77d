#include "support/https_test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

#include <csignal>
#include <stdexcept>

namespace pilloscope::test_support {
namespace {

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

} // namespace

void HttpsTestServer::ContextFree::operator()(SSL_CTX* context) const {
    SSL_CTX_free(context);
}

HttpsTestServer::HttpsTestServer(const std::filesystem::path& certificate,
                                 const std::filesystem::path& key) {
    context_.reset(SSL_CTX_new(TLS_server_method()));
    if (!context_ || SSL_CTX_use_certificate_chain_file(context_.get(), certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("the test server's certificate could not be loaded");
    }
    listener_ = listen_on_loopback(port_);
    if (!listener_) {
        throw std::runtime_error("the test server could not listen on 127.0.0.1");
    }
    // A client that gave up must not end the test process when the answer goes out.
    ::signal(SIGPIPE, SIG_IGN);
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("the test server could not make its stop pipe");
    }
    stop_read_ = UniqueFd(pipe_ends[0]);
    stop_write_ = UniqueFd(pipe_ends[1]);
    thread_ = std::thread([this] { serve(); });
}

HttpsTestServer::~HttpsTestServer() {
    (void)!::write(stop_write_.get(), "x", 1);
    thread_.join();
}

UniqueFd listen_on_loopback(int& port) {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // address is zeroed, so port 0 asks the kernel for any free port, which getsockname reads
    // back. On any failure, port is left as it was and an empty UniqueFd is returned.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener.get(), 8) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    port = ntohs(address.sin_port);
    return listener;
}

std::string HttpsTestServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpsTestServer::answer(const std::string& path, TestAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

std::vector<TestRequest> HttpsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpsTestServer::serve() {
    while (true) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        // The stop pipe is checked before accepting, so a pending connection cannot delay
        // stopping.
        if (fds[1].revents != 0) {
            return;
        }
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            continue;
        }
        // A client that stalls must not hold the test.
        timeval limit{10, 0};
        ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        serve_one(connection.get());
    }
}

void HttpsTestServer::serve_one(int connection) {
    std::unique_ptr<SSL, SslFree> owned(SSL_new(context_.get()));
    SSL* ssl = owned.get();
    SSL_set_fd(ssl, connection);
    if (SSL_accept(ssl) != 1) {
        owned.reset();
        // OpenSSL keeps its error queue per thread, so clearing it keeps one connection's errors
        // out of the next.
        ERR_clear_error();
        return;
    }
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head or until 64 KiB, whichever comes first. Any
    // body bytes read along with the head stay in head.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    const auto first_space = head.find(' ');
    const auto second_space = head.find(' ', first_space + 1);
    // The target is the text between the first two spaces: "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
    // It is recorded whole, while the lookup below drops the query and finds "/a".
    std::string target = first_space == std::string::npos || second_space == std::string::npos
                             ? std::string()
                             : head.substr(first_space + 1, second_space - first_space - 1);
    TestAnswer reply{404, "Not Found", "", {}, {}};
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({target, head});
        const auto found = answers_.find(target.substr(0, target.find('?')));
        if (found != answers_.end()) {
            // The answer is copied out, so before_reply runs after the lock is released. It can
            // therefore block while the test calls answer() or requests().
            reply = found->second;
        }
    }
    if (reply.before_reply) {
        reply.before_reply();
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                           "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                           "\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers) {
        response += name + ": " + value + "\r\n";
    }
    response += "\r\n" + reply.body;
    std::size_t sent = 0;
    while (sent < response.size()) {
        const int wrote =
            SSL_write(ssl, response.data() + sent,
                      static_cast<int>(std::min<std::size_t>(response.size() - sent, 1 << 20)));
        if (wrote <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    SSL_shutdown(ssl);
    owned.reset();
    ERR_clear_error();
}

} // namespace pilloscope::test_support
