#pragma once
// Query strings in application/x-www-form-urlencoded form.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pilloscope::updating {

// One text form-encoded: ASCII letters, digits and "*-._" as they are, a blank as "+", every
// other byte as "%XX" with upper-case hexadecimal digits.
[[nodiscard]] std::string form_encode(std::string_view text);

// `url` followed by "?" and the pairs as "key=value" joined by "&", in the given order; `url`
// unchanged when there are no pairs.
[[nodiscard]] std::string with_query(std::string_view url,
                                     const std::vector<std::pair<std::string, std::string>>& pairs);

} // namespace pilloscope::updating
