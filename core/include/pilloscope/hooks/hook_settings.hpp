#pragma once
// The program's hooks in the assistant's settings: finding, adding and removing them while
// keeping the user's keys and their order.

#include "pilloscope/base/json_reader.hpp"

namespace pilloscope {

// True when some event of the top-level "hooks" object holds an entry whose "hooks" array holds
// a hook whose "command" is a string containing ".pilloscope/hooks". A value of any other type
// along that path counts as no hook.
[[nodiscard]] bool has_hooks(const Json& settings);

// Removes every program hook, then every entry whose "hooks" array is empty and every event
// whose array is empty. An emptied "hooks" key is removed by moving the top-level object's last
// key into its place. A top level or "hooks" that is not an object is left unchanged.
void remove_hooks(Json& settings);

// Removes the program's hooks, then appends one entry per hook event at the end of its array
// (a missing "hooks" or event is added at the end). An event whose value is not an array gets
// nothing; a top level or "hooks" that is not an object is left unchanged.
void add_hooks(Json& settings);

} // namespace pilloscope
