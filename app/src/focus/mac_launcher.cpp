/*
 * Implements the macOS Launcher by building command lines for `open` and `osascript` and running
 * them through start_program and run_program. MacLauncher sends folders, text files and addresses
 * to `open`. find_session asks session_host for the process's host once, and the closure it
 * returns calls go_to_session later. go_to_session first tries tab_script, which checks the host's
 * terminal device with device_name before fill splices it into one of the two AppleScript
 * templates. When there is no script or it fails, it opens the folder in an editor host or brings
 * the host's application forward.
 */
#include "focus/mac_launcher.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <pilloscope/base/ascii.hpp>
#include <pilloscope/base/process.hpp>

namespace pilloscope::mac {
namespace {

// AppleScript for Terminal that selects each tab whose tty equals the device in the slot, raises
// that tab's window to index 1 (the front), then activates the application; fill replaces the
// single {}, not fmt.
constexpr std::string_view terminal_script = R"(tell application "Terminal"
                repeat with w in windows
                    repeat with t in tabs of w
                        if tty of t is "{}" then
                            set selected of t to true
                            set index of w to 1
                        end if
                    end repeat
                end repeat
                activate
            end tell)";

// The same walk one level deeper, because this host's tabs hold sessions: it selects the window,
// the tab and the session whose tty matches, then activates the application.
constexpr std::string_view iterm_script = R"(tell application "iTerm2"
                repeat with w in windows
                    repeat with t in tabs of w
                        repeat with s in sessions of t
                            if tty of s is "{}" then
                                select w
                                select t
                                select s
                            end if
                        end repeat
                    end repeat
                end repeat
                activate
            end tell)";

// Hosts that open the session's folder themselves rather than only coming forward.
constexpr std::array<std::string_view, 6> editor_hosts = {
    "Zed", "Cursor", "Windsurf", "VSCodium", "Visual Studio Code", "Visual Studio Code - Insiders"};

// True only for /dev/tty followed by at least one ASCII letter or digit, e.g. "/dev/ttys003". Both
// "/dev/tty" alone and "/dev/tty/x" fail, so the device text cannot bring quotes or commands into
// the script.
bool device_name(std::string_view tty) {
    constexpr std::string_view prefix = "/dev/tty";
    if (!tty.starts_with(prefix) || tty.size() == prefix.size()) {
        return false;
    }
    return std::ranges::all_of(tty.substr(prefix.size()), is_ascii_alphanumeric);
}

// Replaces the first {} with the device text; each template has exactly one slot.
std::string fill(std::string_view script, std::string_view tty) {
    auto slot = script.find("{}");
    return std::string(script.substr(0, slot)) + std::string(tty) +
           std::string(script.substr(slot + 2));
}

class MacLauncher final : public Launcher {
public:
    LaunchResult open_in(std::string_view application, const std::string& folder) const override {
        return mac::open_in(application, absolute_folder(folder));
    }
    LaunchResult open_text_file(const std::filesystem::path& file) const override {
        return start_program({"open", "-t", file.string()});
    }
    LaunchResult open_url(std::string_view url) const override {
        return start_program({"open", std::string(url)});
    }
    std::optional<std::function<bool()>> find_session(std::int64_t pid,
                                                      const std::string& folder) const override {
        auto host = session_host(pid);
        if (!host) {
            return std::nullopt;
        }
        // The host's own fallback always brings it forward.
        return [host = std::move(*host), folder] {
            go_to_session(host, folder);
            return true;
        };
    }
};

} // namespace

std::shared_ptr<const Launcher> launcher() {
    return std::make_shared<MacLauncher>();
}

LaunchResult open_in(std::string_view application, const std::string& path) {
    return start_program({"open", "-a", std::string(application), path});
}

std::optional<std::string> tab_script(const Host& host) {
    if (!host.tty || !device_name(*host.tty)) {
        return std::nullopt;
    }
    auto name = host.name();
    if (name == "Terminal") {
        return fill(terminal_script, *host.tty);
    }
    if (name == "iTerm2" || name == "iTerm") {
        return fill(iterm_script, *host.tty);
    }
    return std::nullopt;
}

void go_to_session(const Host& host, const std::string& folder) {
    if (auto script = tab_script(host)) {
        // A failed start or a non-zero exit from osascript falls through to the application
        // fallback below.
        auto ran = run_program({"osascript", "-e", *script});
        if (ran && ran->succeeded()) {
            return;
        }
    }
    // host.name() must equal an editor_hosts entry exactly, while `open -a` receives host.app
    // rather than the name.
    if (std::ranges::find(editor_hosts, host.name()) != editor_hosts.end()) {
        (void)open_in(host.app, absolute_folder(folder));
    } else {
        (void)start_program({"open", "-a", host.app});
    }
}

} // namespace pilloscope::mac
