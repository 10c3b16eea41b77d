#include "pilloscope/test_support/file_contents.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace pilloscope::test_support {

void write_file(const std::filesystem::path& path, std::string_view bytes, WriteMode mode) {
    std::error_code error;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), error);
    }
    std::ofstream out(path, std::ios::binary |
                                (mode == WriteMode::append ? std::ios::app : std::ios::trunc));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s%s%s\n", path.c_str(), error ? ": " : "",
                     error ? error.message().c_str() : "");
        std::abort();
    }
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A failed read throws from inside the stream whatever its exception mask, as one of an
    // ended process's files in /proc does.
    try {
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

} // namespace pilloscope::test_support
