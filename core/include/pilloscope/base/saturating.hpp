/*
 * Saturating 64-bit signed add, subtract and multiply and 32-bit unsigned add: on overflow each
 * returns the limit that the exact result lies beyond.
 */
#pragma once
// Arithmetic on values that come from files or settings: it saturates instead of overflowing.

#include <cstdint>
#include <limits>

namespace pilloscope {

[[nodiscard]] constexpr std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // Overflow needs both operands to have the same sign, so b's sign gives the direction:
    // INT64_MAX + 1 gives INT64_MAX.
    if (__builtin_add_overflow(a, b, &r)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return r;
}

[[nodiscard]] constexpr std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // Subtracting a negative b can overflow only upward; INT64_MIN - 1 gives INT64_MIN.
    if (__builtin_sub_overflow(a, b, &r)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return r;
}

[[nodiscard]] constexpr std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // Differing signs make the true product negative: -2 times INT64_MAX gives INT64_MIN.
    if (__builtin_mul_overflow(a, b, &r)) {
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                                  : std::numeric_limits<std::int64_t>::max();
    }
    return r;
}

[[nodiscard]] constexpr std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
    std::uint32_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return r;
}

} // namespace pilloscope
