/*
 * Checks the local-time helpers: 12-hour clock text, strict HH:MM(:SS) parsing, day numbers,
 * whole-second differences, minute addition with an overflow check, and conversion of an epoch
 * moment under TZ=UTC.
 */
#include "pilloscope/base/local_time.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

// Hour 0 reads as 12 AM and hour 12 as 12 PM. The hour has no leading zero but the minutes always
// have two digits, as 9:05. The seconds are not shown, and a 1969 time formats the same way as any
// other.
TEST(LocalTime, ClockTexts) {
    struct Case {
        int hour, minute;
        std::string_view text;
    };
    const Case cases[] = {{0, 0, "12:00 AM"},
                          {9, 5, "9:05 AM"},
                          {12, 30, "12:30 PM"},
                          {21, 5, "9:05 PM"},
                          {23, 59, "11:59 PM"}};
    for (const auto& c : cases) {
        EXPECT_EQ(format_clock(make_local(2026, 3, 2, c.hour, c.minute, 7)), c.text);
    }
    EXPECT_EQ(format_clock(make_local(1969, 12, 31, 23, 1, 0)), "11:01 PM");
}

// 23:59:60 is taken as a leap second: 86399 s plus a full second held in the nanoseconds. Each
// field must be exactly two digits within range, with colons between, and nothing may follow.
TEST(LocalTime, ParsingIsStrictTwoDigitFields) {
    EXPECT_EQ(parse_hms("21:00:05"), (TimeOfDay{21 * 3600 + 5, 0}));
    EXPECT_EQ(parse_hms("23:59:60"), (TimeOfDay{86399, 1'000'000'000}));
    for (std::string_view bad : {"24:00:00", "1:00:000", "21:60:00", "21-00-00", "2a:00:00", ""}) {
        EXPECT_FALSE(parse_hms(bad)) << bad;
    }
    EXPECT_EQ(parse_hm("06:00"), (TimeOfDay{6 * 3600, 0}));
    EXPECT_FALSE(parse_hm("6:00,"));
}

// 23:50 and 00:25 are only 35 minutes apart but fall on consecutive day numbers.
// whole_seconds_between truncates toward zero: 10.9 s to 12.0 s is 1.1 s and gives 1, and the
// reverse gives -1. Adding INT64_MAX/60 minutes fails, because the result cannot be held.
TEST(LocalTime, ArithmeticDetectsOverflow) {
    const auto t = make_local(2026, 3, 2, 0, 25, 0);
    EXPECT_EQ(day_number(t) - day_number(make_local(2026, 3, 1, 23, 50, 0)), 1);
    EXPECT_EQ(whole_seconds_between(make_local(2026, 3, 1, 23, 50, 0), t), 35 * 60);
    EXPECT_EQ(whole_seconds_between(LocalDateTime{10, 900'000'000}, LocalDateTime{12, 0}), 1);
    EXPECT_EQ(whole_seconds_between(LocalDateTime{12, 0}, LocalDateTime{10, 900'000'000}), -1);
    EXPECT_EQ(add_minutes(t, 46), make_local(2026, 3, 2, 1, 11, 0));
    EXPECT_FALSE(add_minutes(t, INT64_MAX));
    EXPECT_FALSE(add_minutes(t, INT64_MAX / 60));
    EXPECT_FALSE(add_minutes(t, INT64_MIN / 60));
}

TEST(LocalTime, FollowsTheTimeZone) {
    // Tests run with TZ=UTC; a moment converts without offset there.
    EXPECT_EQ(to_local(86400 * 3 + 61, 5), (LocalDateTime{86400 * 3 + 61, 5}));
}

} // namespace
} // namespace pilloscope
