#include "background.hpp"

#include "shared_state.hpp"
#include "updates/check_updates.hpp"

namespace pilloscope {

void pulse_thread(const App& app) {
    while (app.runtime.sleep(pulse_tick)) {
        auto& pulse = app.states.tray_pulse;
        std::lock_guard lock(pulse.mutex);
        if (!pulse.value.colour) {
            continue;
        }
        // Nothing sets a pulse colour yet, so there is no frame to show.
    }
}

void hooks_offer_thread(const App& app) {
    // The offer itself is not made yet; the thread keeps its timing.
    (void)app.runtime.sleep(hooks_offer_delay);
}

void update_timer_thread(const App& app) {
    // The pause counts from the start of the check, which runs on a thread of its own, so a
    // slow server never delays the next one.
    while (app.runtime.sleep(update_first_delay)) {
        start_check_updates(app, CheckKind::silent);
        if (!app.runtime.sleep(update_pause)) {
            return;
        }
    }
}

} // namespace pilloscope
