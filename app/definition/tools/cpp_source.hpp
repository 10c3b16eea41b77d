#pragma once
// Writing constant data as C++ source text.

#include <string>
#include <string_view>

namespace pilloscope::embed {

// A string literal holding exactly these bytes; everything but printable ASCII, quotes and
// backslashes is written as an octal escape.
[[nodiscard]] std::string string_literal(std::string_view bytes);

// "constexpr unsigned char <name>[] = {...};" with the bytes, sixteen to a line. An empty
// input still gives a valid one-element array, so write the size out separately.
[[nodiscard]] std::string byte_array(std::string_view name, std::string_view bytes);

} // namespace pilloscope::embed
