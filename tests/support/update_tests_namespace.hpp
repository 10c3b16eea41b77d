#pragma once
// The updater's test fixtures still declare their helpers in pilloscope::testing, and the update
// tests built on them name the shared support by that namespace as well. Their build includes
// this header into those tests alone, so that the name finds test_support there and hides
// GoogleTest's `testing` nowhere else. It goes once they say test_support themselves.

namespace pilloscope::test_support {}

namespace pilloscope::testing {
using namespace test_support;
} // namespace pilloscope::testing
