#pragma once
// Temporary folders and a borrowed HOME for tests, fuzz targets and benchmarks.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope::test_support {

// A fresh folder under the system's temporary folder, removed with all it holds when the
// object goes. Ends the process when none can be made, since every later check would then
// test nothing.
class TempFolder {
public:
    explicit TempFolder(std::string_view label = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The environment variable `name` is `value` while the object lives; the earlier value, or its
// absence, comes back after.
class EnvOverride {
public:
    EnvOverride(std::string name, const std::string& value);
    ~EnvOverride();
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    std::string name_;
    std::optional<std::string> earlier_;
};

// HOME is `home` while the object lives.
class HomeOverride : public EnvOverride {
public:
    explicit HomeOverride(const std::filesystem::path& home) : EnvOverride("HOME", home.string()) {}
};

// A fresh temporary folder that is HOME while the object lives.
class TempHome {
public:
    explicit TempHome(std::string_view label = "home") : folder_(label), home_(folder_.path()) {}
    [[nodiscard]] const std::filesystem::path& path() const { return folder_.path(); }

private:
    TempFolder folder_;
    HomeOverride home_;
};

} // namespace pilloscope::test_support
