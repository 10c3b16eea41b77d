#pragma once
// Keeping the HUD and the tray current: the refresher and the git fetcher, and the two
// catch-up operations the rest of the program calls.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app.hpp"

namespace pilloscope {

inline constexpr std::chrono::milliseconds refresher_pause{5'000};
inline constexpr std::chrono::milliseconds git_fetcher_pause{300'000};

// Looks up the tray icon and, when it exists, runs update_tray under the TrayShown lock.
void tray_pass(const App& app, const std::vector<LoopStatus>& statuses);
// The same with the list's JSON text already made.
void tray_pass(const App& app, const std::vector<LoopStatus>& statuses,
               const std::string& statuses_json);

// Refits "main" when it exists, reads every status, sends "loops" unless the pages were last
// sent that very list, updates the tray.
void refresher_pass(const App& app);
// Passes until the runtime's sleep says stop; `up`, when set, runs once the first has ended:
// the program is up.
void refresher_thread(const App& app, const std::function<void()>& up = {});

// Fetches every watched project, one after another; outcomes are ignored.
void git_fetcher_pass(const App& app);
void git_fetcher_thread(const App& app);

// Reads every status on the caller's thread and sends "loops" even when unchanged (a page
// waiting for the list after a command must get it), then starts a tray update.
void push_now(const App& app);

// Forgets which list the pages were sent last, so that the next refresh sends its list even
// when unchanged: for a page that starts afresh (it asks for the list on load) or was lost.
void forget_sent_list(const App& app);

// Starts a one-shot thread that updates the tray; returns at once. A thread that cannot be
// started ends the program.
void refresh_tray(const App& app);

} // namespace pilloscope
