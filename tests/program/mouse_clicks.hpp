#pragma once
// Clicks as a hand makes them, whatever sends the button's presses to the compositor.

#include <chrono>
#include <thread>

namespace pilloscope::test_support {

// Presses and releases the button `times` times at a mouse's pace: two make a double click.
template <class Button> void click_at_mouse_pace(Button button, int times) {
    for (int i = 0; i < times; ++i) {
        button(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        button(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
}

} // namespace pilloscope::test_support
