/*
 * Local date and time as plain second counts. to_local shifts a Unix time by the zone's UTC offset
 * at that moment, and from then on days, times of day, parsing and formatting are pure arithmetic
 * on the shifted count, with no further time-zone lookups. Days are counted from 1970-01-01 with
 * floor division, so moments before it land on the right day, and add_minutes keeps its results
 * between the first second of year -max_year and the last of max_year.
 */
#include "pilloscope/base/local_time.hpp"

#include "pilloscope/base/saturating.hpp"

#include <ctime>
#include <fmt/format.h>

namespace pilloscope {
namespace {

using namespace std::chrono;

constexpr std::int64_t max_year = 262143;

// Counts days from 1970-01-01, with years starting in March so a leap day falls at a year's end.
// 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080; 4 * 146097 + 135080 - 719468 = 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Rounds towards minus infinity: -1 / 86400 gives -1, the day before, where plain division gives
// 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

std::optional<int> two_digits(std::string_view s, int max) {
    if (s.size() != 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') {
        return std::nullopt;
    }
    const int v = (s[0] - '0') * 10 + (s[1] - '0');
    if (v > max) {
        return std::nullopt;
    }
    return v;
}

const std::int64_t min_seconds = days_from_civil(-max_year, 1, 1) * seconds_per_day;
const std::int64_t max_seconds = days_from_civil(max_year, 12, 31) * seconds_per_day + 86399;

} // namespace

LocalDateTime to_local(std::int64_t unix_seconds, std::int32_t nanos) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm parts{};
    // When the zone cannot be worked out, the time stays UTC.
    if (::localtime_r(&t, &parts) == nullptr) {
        return LocalDateTime{unix_seconds, nanos};
    }
    // tm_gmtoff is seconds east of UTC: an offset of 3600 adds one hour.
    return LocalDateTime{sat_add(unix_seconds, static_cast<std::int64_t>(parts.tm_gmtoff)), nanos};
}

LocalDateTime to_local(system_clock::time_point moment) {
    const auto since = duration_cast<nanoseconds>(moment.time_since_epoch()).count();
    // Flooring keeps nanos non-negative: -1.5 s becomes seconds -2 and nanos 500000000.
    const std::int64_t secs = floor_div(since, 1'000'000'000);
    return to_local(secs, static_cast<std::int32_t>(since - secs * 1'000'000'000));
}

LocalDateTime local_now() {
    return to_local(system_clock::now());
}

LocalDateTime make_local(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    // No range check or saturation here, unlike add_minutes.
    return LocalDateTime{days_from_civil(year, month, day) * seconds_per_day + hour * 3600 +
                             minute * 60 + second,
                         0};
}

std::int64_t day_number(LocalDateTime t) {
    return floor_div(t.seconds, seconds_per_day);
}

TimeOfDay time_of_day(LocalDateTime t) {
    // Always between 0 and 86399 seconds, since day_number floors.
    return TimeOfDay{static_cast<std::int32_t>(t.seconds - day_number(t) * seconds_per_day),
                     t.nanos};
}

LocalDateTime at_day(std::int64_t day, TimeOfDay time) {
    return LocalDateTime{sat_add(sat_mul(day, seconds_per_day), time.seconds), time.nanos};
}

std::int64_t whole_seconds_between(LocalDateTime from, LocalDateTime to) {
    std::int64_t secs = sat_sub(to.seconds, from.seconds);
    const std::int64_t nanos = static_cast<std::int64_t>(to.nanos) - from.nanos;
    // Truncate towards zero: combine whole seconds and the fraction, then drop the fraction.
    std::int64_t whole = secs + nanos / 1'000'000'000;
    const std::int64_t rest = nanos % 1'000'000'000;
    if (whole > 0 && rest < 0) {
        --whole;
    } else if (whole < 0 && rest > 0) {
        ++whole;
    }
    return whole;
}

std::optional<LocalDateTime> add_minutes(LocalDateTime t, std::int64_t minutes) {
    std::int64_t delta = 0;
    std::int64_t result = 0;
    // Both the minute multiply and the add are checked for overflow before the range test.
    if (__builtin_mul_overflow(minutes, std::int64_t{60}, &delta) ||
        __builtin_add_overflow(t.seconds, delta, &result) || result < min_seconds ||
        result > max_seconds) {
        return std::nullopt;
    }
    return LocalDateTime{result, t.nanos};
}

std::optional<TimeOfDay> parse_hms(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') {
        return std::nullopt;
    }
    const auto h = two_digits(text.substr(0, 2), 23);
    const auto m = two_digits(text.substr(3, 2), 59);
    const auto s = two_digits(text.substr(6, 2), 60);
    if (!h || !m || !s) {
        return std::nullopt;
    }
    // A leap second 60 becomes second 59 plus a full second of nanos, so it stays within the same
    // minute instead of rolling into the next.
    if (*s == 60) {
        return TimeOfDay{*h * 3600 + *m * 60 + 59, 1'000'000'000};
    }
    return TimeOfDay{*h * 3600 + *m * 60 + *s, 0};
}

std::optional<TimeOfDay> parse_hm(std::string_view text) {
    if (text.size() != 5 || text[2] != ':') {
        return std::nullopt;
    }
    const auto h = two_digits(text.substr(0, 2), 23);
    const auto m = two_digits(text.substr(3, 2), 59);
    if (!h || !m) {
        return std::nullopt;
    }
    return TimeOfDay{*h * 3600 + *m * 60, 0};
}

std::string format_clock(LocalDateTime t) {
    const TimeOfDay tod = time_of_day(t);
    const int hour = tod.seconds / 3600;
    const int minute = (tod.seconds / 60) % 60;
    // Hour 0 prints as 12 AM, 12 as 12 PM and 13 as 1 PM.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return fmt::format("{}:{:02} {}", hour12, minute, hour < 12 ? "AM" : "PM");
}

} // namespace pilloscope
