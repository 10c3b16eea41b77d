#pragma once
// A fresh temporary HOME per test, removed afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::test_support {

class HomeFixture : public ::testing::Test {
protected:
    void SetUp() override { home_.emplace(); }
    void TearDown() override { home_.reset(); }

    [[nodiscard]] const std::filesystem::path& home_dir() const { return home_->path(); }

    // Writes a file below HOME, creating its folders.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) {
        const auto path = home_dir() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return path;
    }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::optional<TempHome> home_;
};

} // namespace pilloscope::test_support
