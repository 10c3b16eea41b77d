#include "pilloscope/updater/https_client.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <pilloscope/base/ascii.hpp>

#include "curl_handle.hpp"

namespace pilloscope::updating {
namespace {

constexpr long max_redirects = 5;
constexpr std::string_view user_agent = "Pilloscope-Updater/1";

// libcurl's global setup runs once per process, however many threads call get.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
    std::string bytes;
    std::size_t limit = 0;
    bool too_large = false;
};

// Returning fewer bytes than given makes libcurl abort the transfer; too_large lets get tell that
// from a network failure. With limit 100 and 60 bytes held, a 50-byte chunk is refused whole.
size_t append_body(char* data, size_t size, size_t count, void* target) {
    auto& body = *static_cast<Body*>(target);
    if (body.bytes.size() + size * count > body.limit) {
        body.too_large = true;
        return 0;
    }
    body.bytes.append(data, size * count);
    return size * count;
}

// The standard reason phrases, written here because the server's own cannot be had: HTTP/2 sends
// none, and libcurl does not hand over the one of an HTTP/1.1 status line. A download failure
// then reads the same whichever protocol the server spoke.
constexpr std::array<std::pair<long, std::string_view>, 41> reasons{{
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {425, "Too Early"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
}};

} // namespace

// Unknown statuses print as the bare number: 404 gives "404 Not Found", 599 gives "599".
std::string status_line(long status) {
    const auto* found = std::find_if(reasons.begin(), reasons.end(),
                                     [status](const auto& entry) { return entry.first == status; });
    if (found == reasons.end()) {
        return std::to_string(status);
    }
    return fmt::format("{} {}", status, found->second);
}

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    return equals_ignoring_ascii_case(url.substr(0, scheme.size()), scheme);
}

HttpsClient::HttpsClient(std::optional<std::filesystem::path> ca_file, TransferLimits limits)
    : ca_file_(std::move(ca_file)), limits_(limits) {}

std::expected<HttpsResponse, std::string>
HttpsClient::get(std::string_view url, std::string_view accept, std::size_t max_bytes) const {
    if (!is_https_url(url)) {
        return std::unexpected(fmt::format("refused to fetch {}: only https:// is allowed", url));
    }
    global_init_once();
    CurlEasy curl(curl_easy_init());
    if (!curl) {
        return std::unexpected("the HTTP client could not be set up");
    }
    CurlList headers;
    // An empty accept sends no Accept header; headers stays null, which CURLOPT_HTTPHEADER takes
    // as no extra headers.
    if (!accept.empty()) {
        headers.reset(curl_slist_append(nullptr, fmt::format("Accept: {}", accept).c_str()));
    }
    Body body{{}, max_bytes, false};
    std::array<char, CURL_ERROR_SIZE> error{};
    const std::string address(url);
    const std::string agent(user_agent);
    CURL* h = curl.get();
    // The chain stops at the first refused option, and any refusal fails the request rather than
    // running it with weaker rules.
    bool set = curl_easy_setopt(h, CURLOPT_URL, address.c_str()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_MAXREDIRS, max_redirects) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error.data()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                                static_cast<long>(limits_.connect.count())) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits_.slow_bytes) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                                static_cast<long>(limits_.slow_for.count())) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_WRITEDATA, &body) == CURLE_OK;
    std::string ca;
    // A configured CA file replaces the system store: CAPATH is cleared so only that file's
    // certificates are trusted.
    if (set && ca_file_) {
        ca = ca_file_->string();
        set = curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    }
    if (!set) {
        return std::unexpected("the HTTP client does not support https-only requests");
    }
    // When the body callback refused data, the size limit is reported instead of libcurl's write
    // error.
    if (const CURLcode code = curl_easy_perform(h); code != CURLE_OK) {
        if (body.too_large) {
            return std::unexpected(fmt::format("the answer is larger than {} bytes", max_bytes));
        }
        // The error buffer text is preferred when libcurl filled it; otherwise the generic text
        // for the code is used.
        return std::unexpected(error[0] != '\0' ? std::string(error.data())
                                                : std::string(curl_easy_strerror(code)));
    }
    HttpsResponse response;
    // Any status, also 204 or 404, comes back as a success; telling them apart is the caller's
    // task.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(body.bytes);
    return response;
}

} // namespace pilloscope::updating
