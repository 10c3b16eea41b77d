#pragma once
// What a copy does once it has shown that it runs: platform up, windows and tray made, set-up
// done, and then its first refresh handed to the page and the tray.

#include <memory>
#include <optional>
#include <string>

#include "app.hpp"
#include "updates/handed_on.hpp"

namespace pilloscope {

// Once the windows, the tray and the set-up are up: shows `carried_notice`, the word of an
// update that was taken back, as the notice "The update didn't install".
void program_started(const App& app, std::optional<std::string> carried_notice);

// Once the first refresh has reached the page and the tray: tells the copy that started this
// one, when an update did, that it is up; then, on a thread of its own and once that copy has
// ended (after the probation in which it could still take this version back), removes what
// updates left beside the program's folder (the previous version among it).
void program_up(const App& app, const std::shared_ptr<ReadySignal>& ready);

} // namespace pilloscope
