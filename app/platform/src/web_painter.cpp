#include "pilloscope/platform/web_painter.hpp"

#include <atomic>
#include <cstdlib>

namespace pilloscope::platform {
namespace {

constexpr const char* painter_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether the variable's place is ours to change: the user left it unset.
std::atomic<bool> reserved{false};

} // namespace

void reserve_web_painter() {
    reserved = std::getenv(painter_variable) == nullptr && ::setenv(painter_variable, "0", 0) == 0;
}

void paint_web_on_cpu() {
    if (reserved) {
        ::setenv(painter_variable, "1", 1);
    }
}

} // namespace pilloscope::platform
