#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

// One Brotli stream decompressed whole; nothing when the stream reports an error, ends
// before the decoder completes, or carries bytes after its end.
[[nodiscard]] std::optional<std::string> brotli_decompress(std::string_view stream);

} // namespace pilloscope
