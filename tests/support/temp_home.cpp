/*
 * Makes temporary folders that are removed with their contents in the destructor, and sets an
 * environment variable for an object's lifetime. EnvOverride remembers whether the variable was
 * set, so its destructor can restore the earlier value or unset the variable.
 */
#include "pilloscope/test_support/temp_home.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace pilloscope::test_support {

TempFolder::TempFolder(std::string_view label) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("pilloscope-" + std::string(label) + "-XXXXXX"))
            .string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so pattern then holds the folder
    // it made.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(pattern.c_str());
        std::abort();
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // Errors from removal are ignored, so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

EnvOverride::EnvOverride(std::string name, const std::string& value) : name_(std::move(name)) {
    // earlier_ stays empty when the variable was unset, so the destructor unsets it instead of
    // setting it to an empty string.
    if (const char* old = std::getenv(name_.c_str()); old != nullptr) {
        earlier_ = old;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
}

EnvOverride::~EnvOverride() {
    if (earlier_) {
        ::setenv(name_.c_str(), earlier_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

} // namespace pilloscope::test_support
