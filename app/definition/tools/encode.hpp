#pragma once
// The encodings the embedded table is built with.

#include <expected>
#include <string>
#include <string_view>

namespace pilloscope::embed {

// One Brotli stream at the highest quality, checked by decoding it back.
[[nodiscard]] std::expected<std::string, std::string> brotli_compress(std::string_view bytes);

// A content-security source for the bytes: "'sha256-" followed by the base64 SHA-256 and "'".
[[nodiscard]] std::string sha256_source(std::string_view bytes);

} // namespace pilloscope::embed
