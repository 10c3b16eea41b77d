#include "focus/linux_launcher.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <fmt/format.h>
#include <pilloscope/base/process.hpp>
#include <pilloscope/core.hpp>
#include <pilloscope/platform/gobject_ptr.hpp>

#include "focus/terminal_host.hpp"
#include "focus/tmux.hpp"
#include "focus/x11_windows.hpp"

namespace pilloscope::linux_desktop {
namespace {

using platform::GCharPtr;
using platform::GErrorPtr;
using platform::GObjectPtr;

struct AppInfoListFreer {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

std::string file_uri(const std::string& path) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    return uri.get();
}

LaunchResult launch(GAppInfo* info, const std::string& path) {
    std::string uri = file_uri(path);
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    if (!g_app_info_launch_uris(info, &uris, nullptr, &error)) {
        GErrorPtr owned(error);
        return std::unexpected(fmt::format("could not start {}: {}", g_app_info_get_name(info),
                                           owned ? owned->message : "unknown error"));
    }
    return {};
}

// The first desktop entry, in the desktop's order of precedence, whose Name is `name`.
GObjectPtr<GAppInfo> entry_named(std::string_view name) {
    std::unique_ptr<GList, AppInfoListFreer> all(g_app_info_get_all());
    for (GList* item = all.get(); item; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        const char* entry_name = g_app_info_get_name(info);
        if (entry_name && name == entry_name) {
            return GObjectPtr<GAppInfo>(static_cast<GAppInfo*>(g_object_ref(info)));
        }
    }
    return {};
}

LaunchResult open_folder_in(std::string_view application, const std::string& folder) {
    std::string path = absolute_folder(folder);
    if (auto entry = entry_named(application)) {
        return launch(entry.get(), path);
    }
    GCharPtr program(g_find_program_in_path(std::string(application).c_str()));
    if (!program) {
        return std::unexpected(no_application(application));
    }
    return start_program({program.get(), path});
}

// Brings forward the terminal window of the first of `processes` that has one; false when
// none has (a detached session, or clients that are not in a window of this display).
bool activate_terminal_of(const ProcessTable& table, const std::vector<std::int64_t>& processes) {
    auto windows = client_windows();
    for (auto pid : processes) {
        if (auto window = terminal_window(table, pid, windows)) {
            return activate_window(window->id);
        }
    }
    return false;
}

// The jump's work, on its own thread: tmux and editors are only known to be there, not yet
// asked. An editor whose entry cannot be started still has its window to bring forward.
bool go_to_session(const SessionJump& jump, const ProcessTable& table, const std::string& folder) {
    switch (jump.way) {
    case SessionJump::Way::tmux:
        return activate_terminal_of(table, select_tmux_pane(jump.tty));
    case SessionJump::Way::editor:
        if (open_folder_in(jump.editor, folder)) {
            return true;
        }
        break;
    case SessionJump::Way::window:
        break;
    }
    return activate_window(jump.window);
}

class LinuxLauncher final : public Launcher {
public:
    LaunchResult open_in(std::string_view application, const std::string& folder) const override {
        return open_folder_in(application, folder);
    }

    LaunchResult open_text_file(const std::filesystem::path& file) const override {
        // Not the handler of JSON, which is often a browser.
        GObjectPtr<GAppInfo> editor(g_app_info_get_default_for_type("text/plain", FALSE));
        if (!editor) {
            return std::unexpected("no application is set to open text files");
        }
        // A relative path (HOME unset) has no absolute form once the working folder is gone.
        std::error_code error;
        auto absolute = std::filesystem::absolute(file, error);
        if (error) {
            return std::unexpected(
                fmt::format("could not find {}: {}", file.string(), error.message()));
        }
        return launch(editor.get(), absolute.string());
    }

    LaunchResult open_url(std::string_view url) const override {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
            GErrorPtr owned(error);
            return std::unexpected(
                fmt::format("could not open {}: {}", url, owned ? owned->message : "no browser"));
        }
        return {};
    }

    std::optional<std::function<bool()>> find_session(std::int64_t pid,
                                                      const std::string& folder) const override {
        auto ps = run_program({"ps", "-axo", "pid=,ppid=,tty=,comm="});
        if (!ps) {
            return std::nullopt;
        }
        auto table = parse_process_table(ps->out);
        auto jump = plan_jump(table, pid, client_windows());
        if (!jump) {
            return std::nullopt;
        }
        return [jump = std::move(*jump), table = std::move(table), folder] {
            return go_to_session(jump, table, folder);
        };
    }
};

} // namespace

std::shared_ptr<const Launcher> launcher() {
    return std::make_shared<LinuxLauncher>();
}

std::string no_application(std::string_view application) {
    return fmt::format("no application called \"{}\" was found (no desktop entry has that name "
                       "and no program on PATH is called so)",
                       application);
}

} // namespace pilloscope::linux_desktop
