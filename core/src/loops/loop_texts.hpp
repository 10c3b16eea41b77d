#pragma once
// The texts of a loop's pill: headline, recap and detail.

#include "loop_derived.hpp"

#include <string>
#include <vector>

namespace pilloscope {

// The texts of a record whose state, steps, step and eta are already set.
[[nodiscard]] std::string headline(const Derived& d, State state);
[[nodiscard]] Recap recap(const Derived& d, const LoopInputs& inputs, const StepList& steps);
[[nodiscard]] std::string detail(const Derived& d, const LoopStatus& status);

} // namespace pilloscope
