#pragma once
// Files for whole-program tests: whole ones through the shared support, and the bridge log the
// program writes.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <pilloscope/test_support/file_contents.hpp>

namespace pilloscope::test_support {

// Every complete JSON line of the bridge log (PILLOSCOPE_TEST_LOG); a line still being
// written is left out.
inline std::vector<nlohmann::json> read_log(const std::filesystem::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        auto value = nlohmann::json::parse(line, nullptr, false);
        if (!value.is_discarded()) {
            lines.push_back(value);
        }
    }
    return lines;
}

} // namespace pilloscope::test_support
