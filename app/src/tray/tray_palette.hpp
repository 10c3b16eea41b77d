#pragma once
// The fixed colours of the tray icon and of the per-pill icons of its menu.

#include <pilloscope/base/status.hpp>

#include "shared_state.hpp"

namespace pilloscope {

inline constexpr Rgb tray_green{0x30, 0xD1, 0x58};
inline constexpr Rgb tray_amber{0xFF, 0xB0, 0x20};
inline constexpr Rgb tray_red{0xFF, 0x45, 0x3A};
inline constexpr Rgb tray_blue{0x4A, 0x80, 0xFF};
inline constexpr Rgb tray_grey{0x8E, 0x8E, 0x93};

enum class DiscForm { dot, ring };

struct StateMark {
    Rgb colour;
    DiscForm form = DiscForm::dot;
};

// How a pill in the given state is marked in the tray menu: an error is a grey ring, every
// other state a dot in its colour.
[[nodiscard]] constexpr StateMark state_mark(State state) {
    switch (state) {
    case State::running:
        return {tray_green, DiscForm::dot};
    case State::stalled:
    case State::blocked:
        return {tray_amber, DiscForm::dot};
    case State::done:
        return {tray_red, DiscForm::dot};
    case State::idle:
        return {tray_blue, DiscForm::dot};
    case State::error:
        break;
    }
    return {tray_grey, DiscForm::ring};
}

} // namespace pilloscope
