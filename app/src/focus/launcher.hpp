#pragma once
// How the program hands things to the desktop: a folder to an application, the
// configuration file to the text editor, an address to the browser, and a session to the
// terminal that hosts it. One implementation per desktop; every launch is started and never
// waited for.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

using LaunchResult = std::expected<void, std::string>;

class Launcher {
public:
    Launcher() = default;
    virtual ~Launcher() = default;
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Opens `folder` with the application the user named (a name or a path). The folder is
    // made absolute first, so it can never be read as an option. Fails with a clear text when
    // no such application exists or it cannot be started.
    [[nodiscard]] virtual LaunchResult open_in(std::string_view application,
                                               const std::string& folder) const = 0;

    // Opens a file in the desktop's default text editor.
    [[nodiscard]] virtual LaunchResult open_text_file(const std::filesystem::path& file) const = 0;

    // Opens an address in the default browser.
    [[nodiscard]] virtual LaunchResult open_url(std::string_view url) const = 0;

    // Finds what hosts the terminal of the session process `pid`, on the calling thread. It
    // lists processes and windows, which takes long with many, so it is called off the main
    // thread. The result brings the host (and `folder` where the host is an editor) to the
    // front and answers whether anything came forward; it may wait for other programs too.
    // Nothing when no host is found.
    [[nodiscard]] virtual std::optional<std::function<bool()>>
    find_session(std::int64_t pid, const std::string& folder) const = 0;
};

// A folder as given, made absolute against the working folder when it is relative.
[[nodiscard]] std::string absolute_folder(const std::string& folder);

// The failure of anything that needs a launcher where the program has none.
inline constexpr std::string_view no_launcher_error = "this desktop cannot open anything";

} // namespace pilloscope
