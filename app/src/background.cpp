#include "background.hpp"

#include "dialogs/hooks_offer.hpp"

namespace pilloscope {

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
