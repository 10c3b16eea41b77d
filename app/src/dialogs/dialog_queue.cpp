#include "dialogs/dialog_queue.hpp"

#include <utility>

#include <fmt/format.h>

#include "windows/small_window.hpp"

namespace pilloscope {

std::atomic<std::uint32_t> NEXT_DIALOG{0};

std::string dialog_label(std::uint32_t number) {
    return fmt::format("dialog-{}", number);
}

platform::WindowOptions dialog_window_options(std::string label, std::string title) {
    auto options = small_window(std::move(label), "dialog.html", std::move(title), dialog_width,
                                dialog_placeholder_height);
    // Shown by "dialog_shown" once the page knows its height.
    options.visible = false;
    options.always_on_top = true;
    return options;
}

platform::Json dialog_spec_json(const DialogSpec& spec) {
    platform::Json json = platform::Json::object();
    json["title"] = spec.title;
    json["message"] = spec.message;
    json["ok"] = spec.ok;
    json["cancel"] = spec.cancel ? platform::Json(*spec.cancel) : platform::Json(nullptr);
    json["error"] = spec.error;
    return json;
}

void ask(const App& app, DialogSpec spec, DialogAnswer answer) {
    std::string label = dialog_label(NEXT_DIALOG.fetch_add(1));
    std::string title = spec.title;
    {
        // In place before the window exists, so that its page always finds the question.
        auto& dialogs = app.states.dialogs;
        std::lock_guard lock(dialogs.mutex);
        dialogs.value.pending.insert_or_assign(label,
                                               PendingDialog{std::move(spec), std::move(answer)});
    }
    if (!app.platform.create_window(dialog_window_options(label, std::move(title)))) {
        answer_dialog(app, label, false);
        return;
    }
    auto watched =
        app.platform.on_destroyed(label, [&app, label] { on_dialog_window_event(app, label); });
    // A page that is gone can never answer; the window would wait hidden until quit.
    if (watched) {
        watched =
            app.platform.on_page_lost(label, [&app, label] { decline_and_close(app, label); });
    }
    if (!watched) {
        // The window went away before it could be watched; its question must not wait for
        // an answer that can no longer come.
        decline_and_close(app, label);
    }
}

void notice(const App& app, std::string title, std::string message, NoticeKind kind) {
    ask(app,
        DialogSpec{std::move(title), std::move(message), "OK", std::nullopt,
                   kind == NoticeKind::error},
        [](bool) {});
}

void answer_dialog(const App& app, const std::string& label, bool ok) {
    std::optional<PendingDialog> pending;
    {
        auto& dialogs = app.states.dialogs;
        std::lock_guard lock(dialogs.mutex);
        auto node = dialogs.value.pending.extract(label);
        if (!node.empty()) {
            pending.emplace(std::move(node.mapped()));
        }
    }
    if (pending) {
        pending->answer(ok);
    }
}

void on_dialog_window_event(const App& app, const std::string& label) {
    answer_dialog(app, label, false);
}

void decline_and_close(const App& app, const std::string& label) {
    answer_dialog(app, label, false);
    (void)app.platform.close(label);
}

} // namespace pilloscope
