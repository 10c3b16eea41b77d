// The program's entry: the shipped program on the user's desktop.

#include <cstdlib>

#include <pilloscope/base/free_memory.hpp>

#include "startup/desktop_startup.hpp"

int main(int argc, char** argv) {
    pilloscope::give_large_blocks_back_when_freed();
    std::_Exit(pilloscope::run_application(
        pilloscope::desktop_startup(std::vector<std::string>(argv, argv + argc))));
}
