/*
 * Animates the tray icon while TrayPulse holds a colour: pulse_thread ticks every 90 ms, blocking
 * in wait_for_pulse while no colour is set, and each pulse_step, under the TrayPulse lock,
 * advances a cached 16-frame ripple. A new pulse first ripples back to back for a burst; after
 * that, one ripple alternates with a rest on the still dot, which sleep_through_rest sleeps
 * through until the rest time passes or another pulse is started.
 */
#include "tray/pulse_thread.hpp"

#include "tray/tray_image.hpp"
#include "tray/tray_locks.hpp"
#include "tray/tray_names.hpp"

namespace pilloscope {

void pulse_step(const App& app, PulseFrames& frames) {
    auto lock = lock_tray_pulse(app);
    auto colour = app.states.tray_pulse.value.colour;
    if (!colour) {
        frames.pulse.reset();
        return;
    }
    if (frames.colour != colour) {
        frames.frames.clear();
        // Frame i has phase i/16, so phases run from 0 to 0.9375 and the last frame's ripple has
        // almost faded.
        for (int i = 0; i < ripple_frames; ++i) {
            frames.frames.push_back(
                tray_image(*colour, DiscForm::dot, Ripple::pulsing, i * 0.0625));
        }
        frames.colour = colour;
    }
    if (frames.pulse != colour) {
        frames.pulse = colour;
        // 10 ripples of 16 frames make 160 ticks; the index is not reset, so after them the burst
        // runs on until frame 15 ends a ripple.
        frames.burst_ticks_left = pulse_burst_ripples * ripple_frames;
        frames.rest_ticks_left = 0;
    }
    if (frames.rest_ticks_left > 0) {
        // A rest asks the tray nothing after its still dot: every question is a hop to the
        // main thread.
        if (frames.rest_ticks_left-- == pulse_rest_ticks && app.platform.has_tray(tray_id)) {
            (void)app.platform.set_tray_icon(tray_id,
                                             tray_image(*colour, DiscForm::dot, Ripple::none, 0));
        }
        return;
    }
    if (!app.platform.has_tray(tray_id)) {
        return;
    }
    frames.index = (frames.index + 1) % ripple_frames;
    (void)app.platform.set_tray_icon(tray_id,
                                     frames.frames[static_cast<std::size_t>(frames.index)]);
    if (frames.burst_ticks_left > 0) {
        --frames.burst_ticks_left;
    } else if (frames.index == ripple_frames - 1) {
        frames.rest_ticks_left = pulse_rest_ticks;
    }
}

bool wait_for_pulse(const App& app) {
    auto lock = lock_tray_pulse(app);
    auto& pulse = app.states.tray_pulse.value;
    if (pulse.colour) {
        return false;
    }
    pulse.started.wait(lock, [&] { return pulse.colour.has_value(); });
    return true;
}

void sleep_through_rest(const App& app, PulseFrames& frames) {
    auto lock = lock_tray_pulse(app);
    auto& pulse = app.states.tray_pulse.value;
    const auto starts = pulse.starts;
    if (pulse.started.wait_for(lock, pulse_rest, [&] { return pulse.starts != starts; })) {
        frames.pulse.reset();
    }
    // Zeroed either way, so the next step shows a frame: one ripple before the next rest, or a new
    // burst when the pulse was restarted.
    frames.rest_ticks_left = 0;
}

void pulse_thread(const App& app) {
    PulseFrames frames;
    while (app.runtime.sleep(pulse_tick)) {
        if (wait_for_pulse(app)) {
            frames.pulse.reset();
            continue;
        }
        pulse_step(app, frames);
        // The still dot is up: the tick that set it began the rest.
        if (frames.rest_ticks_left == pulse_rest_ticks - 1) {
            sleep_through_rest(app, frames);
        }
    }
}

} // namespace pilloscope
