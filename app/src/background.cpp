#include "background.hpp"

namespace pilloscope {

void hooks_offer_thread(const App& app) {
    // The offer itself is not made yet; the thread keeps its timing.
    (void)app.runtime.sleep(hooks_offer_delay);
}

void update_timer_thread(const App& app) {
    // No check runs yet; the thread keeps its timing.
    while (app.runtime.sleep(update_first_delay) && app.runtime.sleep(update_pause)) {
    }
}

} // namespace pilloscope
