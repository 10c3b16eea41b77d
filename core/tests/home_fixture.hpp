#pragma once
// A fresh temporary HOME per test, removed afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include <pilloscope/test_support/file_contents.hpp>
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
        write_file(path, content);
        return path;
    }

private:
    std::optional<TempHome> home_;
};

} // namespace pilloscope::test_support
