// The program's entry: the shipped program on the user's desktop.

#include <cstdlib>

#include <pilloscope/base/free_memory.hpp>
#include <pilloscope/platform/web_painter.hpp>

#include "startup/desktop_startup.hpp"

int main(int argc, char** argv) {
    pilloscope::give_large_blocks_back_when_freed();
    // Mesa's software renderer (llvmpipe) splits every repaint over one thread per core, and on
    // a still page the hand-offs cost more than the drawing: a minute's new ages took ~0.4% of a
    // core in WebKit's process, ~0.1% on one thread. Set before any thread starts, so no
    // getenv races it; WebKit's processes inherit it; GPU drivers never read it; a value the
    // user set is kept.
    ::setenv("LP_NUM_THREADS", "0", 0);
    pilloscope::platform::reserve_web_painter();
    std::_Exit(pilloscope::run_application(
        pilloscope::desktop_startup(std::vector<std::string>(argv, argv + argc))));
}
