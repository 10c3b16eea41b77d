#include "background.hpp"

#include "dialogs/hooks_offer.hpp"
#include "shared_state.hpp"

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
    (void)app.runtime.sleep(hooks_offer_delay);
    offer_hooks_once(app);
}

void update_timer_thread(const App& app) {
    // No check runs yet; the thread keeps its timing.
    while (app.runtime.sleep(update_first_delay) && app.runtime.sleep(update_pause)) {
    }
}

} // namespace pilloscope
