// The program's entry: the shipped program on the user's desktop.

#include <cstdlib>

#include "startup/desktop_startup.hpp"

int main(int argc, char** argv) {
    std::_Exit(pilloscope::run_application(
        pilloscope::desktop_startup(std::vector<std::string>(argv, argv + argc))));
}
