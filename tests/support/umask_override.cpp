/*
 * Sets the process umask for an object's lifetime and restores the earlier mask when it is
 * destroyed.
 */
#include "pilloscope/test_support/umask_override.hpp"

#include <sys/stat.h>

namespace pilloscope::test_support {

// umask returns the earlier mask, so one call both sets the new one and saves the old.
UmaskOverride::UmaskOverride(mode_t mask) : earlier_(::umask(mask)) {}

UmaskOverride::~UmaskOverride() {
    ::umask(earlier_);
}

} // namespace pilloscope::test_support
