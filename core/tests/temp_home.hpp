/*
 * Gives each test its own empty folder under /tmp as HOME, so code that reads or writes under the
 * home folder touches nothing real. SetUp makes the folder and swaps HOME, remembering any earlier
 * value; TearDown puts that value back, or unsets HOME if there was none, and then deletes the
 * folder. The write and read helpers work on files below that folder. They assume SetUp has
 * already run.
 */
#pragma once
// A fresh temporary HOME per test, removed afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope::testing {

class TempHome : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/pilloscope-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        root_ = made;
        const char* old = std::getenv("HOME");
        if (old != nullptr) {
            old_home_ = old;
        }
        ::setenv("HOME", root_.c_str(), 1);
    }

    // A HOME that was unset before the test is unset again, not set to an empty value.
    void TearDown() override {
        if (old_home_) {
            ::setenv("HOME", old_home_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        // Removal errors are thrown away, so a folder that cannot be fully removed never fails the
        // test.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    [[nodiscard]] const std::filesystem::path& home_dir() const { return root_; }

    // Writes a file below HOME, creating its folders.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) {
        const auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        // An existing file is truncated, so writing to the same path twice leaves only the second
        // content.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return path;
    }

    // A missing or unreadable file reads as an empty string, not as an error.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path root_;
    std::optional<std::string> old_home_;
};

} // namespace pilloscope::testing
