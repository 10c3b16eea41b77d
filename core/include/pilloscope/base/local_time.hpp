#pragma once
// Naive local date and time (no time zone), as the loop logs carry it.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

// Seconds since 1970-01-01 00:00:00 of the local wall clock, plus a fraction. `nanos` may reach
// 1,999,999,999 for a leap second (23:59:60 reads as 23:59:59 plus one second of fraction).
struct LocalDateTime {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;

    auto operator<=>(const LocalDateTime&) const = default;
};

// A time of day: seconds since midnight (0..86399) plus a fraction (leap second as above).
struct TimeOfDay {
    std::int32_t seconds = 0;
    std::int32_t nanos = 0;

    auto operator<=>(const TimeOfDay&) const = default;
};

inline constexpr std::int64_t seconds_per_day = 86400;

// The current local date and time from the system clock and the TZ rules.
[[nodiscard]] LocalDateTime local_now();
// A moment of the system clock in local date and time.
[[nodiscard]] LocalDateTime to_local(std::chrono::system_clock::time_point moment);
[[nodiscard]] LocalDateTime to_local(std::int64_t unix_seconds, std::int32_t nanos);

[[nodiscard]] LocalDateTime make_local(int year, unsigned month, unsigned day, int hour, int minute,
                                       int second);

// Days since 1970-01-01 and the time of day of a local date and time.
[[nodiscard]] std::int64_t day_number(LocalDateTime t);
[[nodiscard]] TimeOfDay time_of_day(LocalDateTime t);
[[nodiscard]] LocalDateTime at_day(std::int64_t day, TimeOfDay time);

// Whole seconds from `from` to `to`, truncated towards zero.
[[nodiscard]] std::int64_t whole_seconds_between(LocalDateTime from, LocalDateTime to);

// Adds minutes; none when the result lies outside years -262143..262143.
[[nodiscard]] std::optional<LocalDateTime> add_minutes(LocalDateTime t, std::int64_t minutes);

// "%H:%M:%S" and "%H:%M", two digits each; none for anything else.
[[nodiscard]] std::optional<TimeOfDay> parse_hms(std::string_view text);
[[nodiscard]] std::optional<TimeOfDay> parse_hm(std::string_view text);

// "%-I:%M %p", such as "9:05 PM".
[[nodiscard]] std::string format_clock(LocalDateTime t);

} // namespace pilloscope
