#include "pilloscope/test_support/temp_home.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace pilloscope::testing {

TempFolder::TempFolder(std::string_view label) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("pilloscope-" + std::string(label) + "-XXXXXX"))
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(pattern.c_str());
        std::abort();
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

HomeOverride::HomeOverride(const std::filesystem::path& home) {
    if (const char* old = std::getenv("HOME"); old != nullptr) {
        earlier_ = old;
    }
    ::setenv("HOME", home.c_str(), 1);
}

HomeOverride::~HomeOverride() {
    if (earlier_) {
        ::setenv("HOME", earlier_->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

} // namespace pilloscope::testing
