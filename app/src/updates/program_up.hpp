#pragma once
// What a copy does once it has shown that it runs: platform up, windows and tray made, set-up
// done.

#include <memory>
#include <optional>
#include <string>

#include "app.hpp"
#include "updates/handover.hpp"

namespace pilloscope {

// Tells the copy that started this one, when an update did, that it is up; only then, on a
// thread of its own and once that copy has ended, removes what updates left beside the
// program's folder (the previous version among it). Shows `carried_notice`, the word of an
// update that was taken back, as the notice "The update didn't install".
void program_up(const App& app, const std::shared_ptr<ReadySignal>& ready,
                std::optional<std::string> carried_notice);

} // namespace pilloscope
