#pragma once
// The updater's test fixtures still declare their helpers in pilloscope::testing, and the update
// tests built on them name the shared support by that namespace, and its whole-file writer and
// reader by older names. Their build includes this header into those tests alone, so that those
// names keep working there and GoogleTest's `testing` is hidden nowhere else. It goes once they
// say test_support themselves.

#include <filesystem>
#include <string>

#include <pilloscope/test_support/file_contents.hpp>

namespace pilloscope::testing {

using namespace test_support;

inline void write(const std::filesystem::path& file, const std::string& text) {
    write_file(file, text);
}

inline std::string read_text(const std::filesystem::path& file) {
    return read_file(file);
}

} // namespace pilloscope::testing
