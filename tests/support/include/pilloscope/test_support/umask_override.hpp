#pragma once
// A borrowed umask for tests.

#include <sys/types.h>

namespace pilloscope::test_support {

// The process's umask is `mask` while the object lives; the earlier one comes back after.
class UmaskOverride {
public:
    explicit UmaskOverride(mode_t mask);
    ~UmaskOverride();
    UmaskOverride(const UmaskOverride&) = delete;
    UmaskOverride& operator=(const UmaskOverride&) = delete;

private:
    mode_t earlier_;
};

} // namespace pilloscope::test_support
