#pragma once
// HTTPS GET requests on libcurl: https only, for the first request and every redirect, with
// the peer's certificate and host name checked against the system's trust store (or a given
// certificate authority file, which only tests give). Proxies come from the usual
// environment variables.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope::updating {

struct HttpsResponse {
    long status = 0;
    std::string body;
};

// When a transfer gives up: one that cannot connect (TCP and TLS) within `connect`, or that
// moves fewer than `slow_bytes` bytes a second for `slow_for`. A transfer that keeps moving
// has no limit. Tests shorten the times.
struct TransferLimits {
    std::chrono::milliseconds connect = std::chrono::seconds(30);
    long slow_bytes = 4;
    std::chrono::seconds slow_for = std::chrono::seconds(60);
};

// "404 Not Found": the code and its standard reason phrase; the code alone for an unknown one.
[[nodiscard]] std::string status_line(long status);

class HttpsClient {
public:
    // `ca_file` replaces the system's trust store; nothing keeps the system's.
    explicit HttpsClient(std::optional<std::filesystem::path> ca_file = std::nullopt,
                         TransferLimits limits = {});

    // One GET with the header "Accept: <accept>" (none when empty), following at most a few
    // redirects. A URL that is not https:// fails before anything is sent. Fails with
    // libcurl's description for no answer (name lookup, connection, TLS, a refused redirect)
    // or a transfer that ended at one of the limits, and when the body grows past `max_bytes`; any
    // status is a response.
    [[nodiscard]] std::expected<HttpsResponse, std::string>
    get(std::string_view url, std::string_view accept, std::size_t max_bytes) const;

private:
    std::optional<std::filesystem::path> ca_file_;
    TransferLimits limits_;
};

// True when `url` begins with "https://" in any case.
[[nodiscard]] bool is_https_url(std::string_view url);

} // namespace pilloscope::updating
