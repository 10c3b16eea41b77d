#pragma once
// Whole files for tests, fuzz targets and benchmarks: written in one call, read in one call.

#include <filesystem>
#include <string>
#include <string_view>

namespace pilloscope::test_support {

enum class WriteMode { replace, append };

// Makes the file's folders and writes exactly `bytes` to it, in place of what it held or after
// it. Ends the process when it cannot, since every later check would then test nothing.
void write_file(const std::filesystem::path& path, std::string_view bytes,
                WriteMode mode = WriteMode::replace);

// The whole file as bytes; empty when it is missing or cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

} // namespace pilloscope::test_support
