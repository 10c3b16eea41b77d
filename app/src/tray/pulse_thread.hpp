#pragma once
// The ripple of the tray icon while something needs the user.

#include <chrono>
#include <optional>
#include <vector>

#include <pilloscope/platform/types.hpp>

#include "app.hpp"
#include "shared_state.hpp"

namespace pilloscope {

inline constexpr std::chrono::milliseconds pulse_tick{90};

// Every change of the tray icon costs the tray host and the bus about a hundred times what
// drawing it costs us, some 1% of a core per change a second; so a pulse ripples back to
// back only at first, to catch the eye, and then once between rests of the still dot.
inline constexpr int pulse_burst_ripples = 10;
inline constexpr std::chrono::seconds pulse_rest{120};
inline constexpr int pulse_rest_ticks = static_cast<int>(pulse_rest / pulse_tick);

// The 16 frames of one pulse colour and the index of the frame shown last, and where the
// pulse being shown stands; they live as long as the pulse thread.
struct PulseFrames {
    std::optional<Rgb> colour;
    std::vector<platform::Image> frames;
    int index = 0;
    // The colour of the pulse being shown; another colour, or a pulse after none, begins
    // with a burst again.
    std::optional<Rgb> pulse;
    int burst_ticks_left = 0;
    int rest_ticks_left = 0;
};

// One tick: while TrayPulse holds a colour, shows the next frame (drawing the 16 frames anew
// when the colour changed, without resetting the index), or after a ripple that ends the
// burst, the still dot for a rest. Holds TrayPulse throughout, so no frame can follow the
// still icon that ends a pulse. Skips the tick without a tray icon.
void pulse_step(const App& app, PulseFrames& frames);

// Blocks while TrayPulse holds no colour; true when it had to wait for one.
bool wait_for_pulse(const App& app);

// A rest that has just begun, slept through rather than ticked: it ends after pulse_rest, or
// at once when another pulsing look is set, which then begins with a burst.
void sleep_through_rest(const App& app, PulseFrames& frames);

// Every 90 ms, one pulse_step; while nothing pulses it sleeps until a colour is set and
// shows the first frame a tick later, and it sleeps through each rest. Returns only when the
// runtime's sleep says stop.
void pulse_thread(const App& app);

} // namespace pilloscope
