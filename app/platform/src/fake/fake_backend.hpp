#pragma once
// The fake platform's one class is defined by concern across fake_*.cpp, mirroring the GTK
// backend's files; this holds what several of them share.

#include <fmt/format.h>

#include "pilloscope/platform/fake_platform.hpp"

namespace pilloscope::platform {

template <class R, class F>
R FakePlatform::main_op(std::string_view operation, std::string entry, F body) {
    pass_gate(operation);
    return on_main(
        operation,
        [&]() -> R {
            if (auto error = enter(operation, std::move(entry))) {
                return R(std::unexpect, *error);
            }
            std::lock_guard lock(mutex_);
            return body();
        },
        R(std::unexpect, loop_gone()));
}

// Runs `change` on the window labelled `label`; no_window(label) when there is none.
template <class R, class Windows, class F>
R with_window(Windows& windows, std::string_view label, F change) {
    auto it = windows.find(label);
    if (it == windows.end()) {
        return R(std::unexpect, no_window(label));
    }
    return change(it->second);
}

} // namespace pilloscope::platform
