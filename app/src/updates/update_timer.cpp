#include "updates/update_timer.hpp"

#include "updates/check_updates.hpp"

namespace pilloscope {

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
