#pragma once
// The one way the shell asks the user something or reports an outcome in a window of its
// own. Nothing here waits for the user: a question is queued under the label of a new hidden
// window, whose page fetches it, shows it and sends the answer.

#include <atomic>
#include <cstdint>
#include <string>

#include <pilloscope/platform/types.hpp>

#include "app.hpp"
#include "shared_state.hpp"

namespace pilloscope {

// Numbers the questions of this run from 0; a number is never used twice.
extern std::atomic<std::uint32_t> NEXT_DIALOG;

inline constexpr double dialog_width = 400;
inline constexpr double dialog_placeholder_height = 200;

// "dialog-<n>".
[[nodiscard]] std::string dialog_label(std::uint32_t number);

// The hidden, always-on-top window that shows "dialog.html" for one question.
[[nodiscard]] platform::WindowOptions dialog_window_options(std::string label, std::string title);

// The reply of "dialog_spec": the five keys in order, "cancel" null when absent.
[[nodiscard]] platform::Json dialog_spec_json(const DialogSpec& spec);

// Queues the question and opens its hidden window; returns at once. Callable from any
// thread, also from inside another question's answer. A window that cannot be built answers
// false before ask returns, on the calling thread, and leaves no entry behind.
void ask(const App& app, DialogSpec spec, DialogAnswer answer);

// A one-button question ("OK") whose answer is ignored.
void notice(const App& app, std::string title, std::string message, NoticeKind kind);

// Runs the answer of the question queued under `label`, once: later calls, and calls for a
// label that has no question, do nothing. The answer runs after the queue's lock is released.
void answer_dialog(const App& app, const std::string& label, bool ok);

// What a dialog window's destruction means: a question still pending counts as declined.
void on_dialog_window_event(const App& app, const std::string& label);

// Answers the question of `label` false, if it is pending, and closes its window (a failed
// close is ignored). For a dialog that cannot go on: its page was lost or cannot be shown.
void decline_and_close(const App& app, const std::string& label);

} // namespace pilloscope
