#pragma once
// Files for whole-program tests, and the bridge log the program writes.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::test_support {

inline void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
