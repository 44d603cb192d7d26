// The station clock: civil time and the European summer-time rule from UTC
// alone, the texts formatted once per second, and the window's redraw.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gui/app/app_state.hpp"
#include "gui/view/clock_window.hpp"
#include "support/fake_window_host.hpp"
#include "support/imgui_harness.hpp"
#include "util/civil_time.hpp"

namespace velmora {
namespace {

// Unix seconds of a UTC date and time, computed independently of the code
// under test: whole days counted year by year and month by month.
uint64_t utc(uint64_t year, uint32_t month, uint32_t day, uint32_t h = 0, uint32_t m = 0, uint32_t s = 0) {
    // Counts whole days from 1970-01-01, with `day - 1` because the day is 1-based, so utc(1970,
    // 1, 2) gives 1 day, which is 86400 seconds.
    uint64_t days = 0;
    for (uint64_t y = 1970; y < year; ++y) days += is_leap_year(y) ? 366 : 365;
    for (uint32_t mo = 1; mo < month; ++mo) days += days_in_month(year, mo);
    days += day - 1;
    // The ULL constants keep each hour and minute product in 64 bits before it is added to the day
    // total.
    return days * 86400 + h * 3600ULL + m * 60ULL + s;
}

// Each instant is checked at offset 0, and the epoch also at offset 2, which moves only the hour.
TEST(CivilTime, KnownInstants) {
    EXPECT_EQ(to_civil_time(0, 0), (CivilTime{1970, 1, 1, 0, 0, 0}));
    EXPECT_EQ(to_civil_time(0, 2), (CivilTime{1970, 1, 1, 2, 0, 0}));
    // 30 years with 7 leap days give 10957 days, and January plus 28 February days add 59, so
    // 11016 × 86400 = 951782400.
    EXPECT_EQ(to_civil_time(951782400, 0), (CivilTime{2000, 2, 29, 0, 0, 0}));  // 2000 is a leap year
    EXPECT_EQ(to_civil_time(1709164800, 0), (CivilTime{2024, 2, 29, 0, 0, 0}));
    EXPECT_EQ(to_civil_time(1735689599, 0), (CivilTime{2024, 12, 31, 23, 59, 59}));
    // 4107542400 / 86400 = 47541 whole days, and the day it lands on is a first of March because
    // 2100 has no 29th of February.
    EXPECT_EQ(to_civil_time(4107542400, 0), (CivilTime{2100, 3, 1, 0, 0, 0}));
    EXPECT_EQ(to_civil_time(utc(2024, 7, 14, 9, 5, 7), 0), (CivilTime{2024, 7, 14, 9, 5, 7}));
}

TEST(CivilTime, TheDayAfterTheTwentyEighthOfFebruary) {
    // 2024 is a leap year, 2100 is not (divisible by 100, not by 400).
    const uint64_t after_2024 = utc(2024, 2, 28) + 86400;
    EXPECT_EQ(format_clock_date(to_civil_time(after_2024, 0)), "2024-02-29");
    EXPECT_EQ(format_clock_date(to_civil_time(after_2024 + 86400, 0)), "2024-03-01");
    const uint64_t after_2100 = utc(2100, 2, 28) + 86400;
    EXPECT_EQ(format_clock_date(to_civil_time(after_2100, 0)), "2100-03-01");
    // Ties the utc() helper to the fixed number used in KnownInstants, so the two computations
    // check each other.
    EXPECT_EQ(after_2100, 4107542400u);
}

TEST(CivilTime, AgreesWithADayByDayCountOverFourCenturies) {
    // Every first of March and last of February from 1970 to 2400 (leap
    // years of every kind), at the last second of the day.
    for (uint64_t year = 1970; year <= 2400; ++year) {
        // Gives 28 or 29, so the loop covers ordinary leap years, 2000 and 2400 (divisible by
        // 400), and 2100, 2200 and 2300 (not leap).
        const uint32_t feb = days_in_month(year, 2);
        const CivilTime end_feb = to_civil_time(utc(year, 2, feb, 23, 59, 59), 0);
        // ASSERT stops at the first failing year and streams that year into the message.
        ASSERT_EQ(end_feb, (CivilTime{year, 2, feb, 23, 59, 59})) << year;
        // One second after the last second of February must roll over to 00:00:00 on the first of
        // March.
        ASSERT_EQ(to_civil_time(utc(year, 2, feb, 23, 59, 59) + 1, 0), (CivilTime{year, 3, 1, 0, 0, 0})) << year;
    }
}

TEST(CivilTime, LastSundays) {
    // Every answer lies between 25 and 31, the last seven days of a 31-day month.
    EXPECT_EQ(last_sunday(2024, 3), 31u);
    EXPECT_EQ(last_sunday(2024, 10), 27u);
    EXPECT_EQ(last_sunday(2025, 3), 30u);
    EXPECT_EQ(last_sunday(2025, 10), 26u);
    EXPECT_EQ(last_sunday(2026, 3), 29u);
    EXPECT_EQ(last_sunday(2026, 10), 25u);
}

TEST(CivilTime, UnixSecondsOfTheSystemClock) {
    using std::chrono::system_clock;
    EXPECT_EQ(unix_seconds(system_clock::time_point{}), 0u);
    // 1999 ms truncates to 1 second rather than rounding to 2.
    EXPECT_EQ(unix_seconds(system_clock::time_point{} + std::chrono::milliseconds(1999)), 1u);
    // An instant before 1970 gives 0 rather than a negative count.
    EXPECT_EQ(unix_seconds(system_clock::time_point{} - std::chrono::hours(24)), 0u);  // before 1970
}

// One row of the table: `what` names the case in the trace, and the five texts are the expected
// results for `seconds`.
struct ClockCase {
    const char* what;
    uint64_t seconds;
    const char* label;
    const char* utc_time;
    const char* utc_date;
    const char* local_time;
    const char* local_date;
};

// The rows place the change at 01:00 UTC on the last Sunday of March and October. In March, local
// time jumps from 01:59:59 to 03:00:00. In October, local 02:00 to 02:59 occurs twice, first as
// CEST and then as CET.
TEST(ClockTexts, SummerTimeTransitionsAndTheYearEnd) {
    const ClockCase cases[] = {
        {"last second of winter time 2024", utc(2024, 3, 31, 0, 59, 59), "CET (UTC+1) :", "00:59:59", "2024-03-31",
         "01:59:59", "2024-03-31"},
        {"first second of summer time 2024", utc(2024, 3, 31, 1, 0, 0), "CEST (UTC+2) :", "01:00:00", "2024-03-31",
         "03:00:00", "2024-03-31"},
        {"the day before the March change", utc(2024, 3, 30, 12), "CET (UTC+1) :", "12:00:00", "2024-03-30",
         "13:00:00", "2024-03-30"},
        {"last second of summer time 2024", utc(2024, 10, 27, 0, 59, 59), "CEST (UTC+2) :", "00:59:59", "2024-10-27",
         "02:59:59", "2024-10-27"},
        {"first second of winter time 2024", utc(2024, 10, 27, 1, 0, 0), "CET (UTC+1) :", "01:00:00", "2024-10-27",
         "02:00:00", "2024-10-27"},
        {"the day before the October change", utc(2024, 10, 26, 23), "CEST (UTC+2) :", "23:00:00", "2024-10-26",
         "01:00:00", "2024-10-27"},
        {"a summer day", utc(2024, 7, 1, 9, 5, 7), "CEST (UTC+2) :", "09:05:07", "2024-07-01", "11:05:07",
         "2024-07-01"},
        {"the year end", utc(2024, 12, 31, 23, 30, 0), "CET (UTC+1) :", "23:30:00", "2024-12-31", "00:30:00",
         "2025-01-01"},
        {"the Unix epoch", 0, "CET (UTC+1) :", "00:00:00", "1970-01-01", "01:00:00", "1970-01-01"},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClockTexts t;
        // A freshly constructed ClockTexts has not formatted any second yet, so the first update
        // must report that it formatted.
        EXPECT_TRUE(update_clock_texts(t, c.seconds));
        EXPECT_EQ(central_european_label(t.summer_time), c.label);
        EXPECT_EQ(t.utc_time, c.utc_time);
        EXPECT_EQ(t.utc_date, c.utc_date);
        EXPECT_EQ(t.local_time, c.local_time);
        EXPECT_EQ(t.local_date, c.local_date);
        // `second` keeps the second that was formatted, and the next update compares against it.
        EXPECT_EQ(t.second, c.seconds);
    }
}

TEST(ClockTexts, TwentyFramesWithinOneSecondFormatOnce) {
    using namespace std::chrono;
    const system_clock::time_point start = system_clock::time_point{} + seconds(utc(2024, 3, 31, 0, 59, 59));
    ClockTexts t;
    int formatted = 0;
    for (int frame = 0; frame < 20; ++frame)
        formatted += update_clock_texts(t, unix_seconds(start + milliseconds(frame * 45))) ? 1 : 0;
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(t.local_time, "01:59:59");

    // The next second formats again, and the summer time begins with it.
    EXPECT_TRUE(update_clock_texts(t, unix_seconds(start + milliseconds(1000))));
    EXPECT_EQ(t.local_time, "03:00:00");
    EXPECT_TRUE(t.summer_time);
}

// The window itself: it brings the shared texts to its frame's second and
// asks to be drawn again when the next second begins, every frame.
TEST(ClockWindow, DrawsTheSecondAndAsksForTheNextRedraw) {
    using namespace std::chrono;
    AppState app;
    // Records the delay of each redraw request the window makes.
    auto redraw = std::make_shared<testing::RecordingRedraw>();
    app.redraw = redraw;
    testing::ImGuiHarness ui(ImVec2(267, 140));
    const system_clock::time_point now = system_clock::time_point{} + seconds(utc(2024, 10, 27, 0, 59, 59));
    // One frame per theme, so exactly two redraw requests are expected.
    for (Theme theme : {Theme::Dark, Theme::Light}) {
        app.desktop.theme = theme;
        ui.frame([&] { clock_window_at(app, now + milliseconds(500)); });
    }
    // 00:59:59 UTC on 27 October 2024 is the last second of summer time, which is 02:59:59 local.
    EXPECT_EQ(app.clock.local_time, "02:59:59");
    EXPECT_TRUE(app.clock.summer_time);
    ASSERT_EQ(redraw->delays.size(), 2u);
    // At 500 ms into the second, 500 ms remain, and one more millisecond gives 501.
    for (const auto d : redraw->delays) EXPECT_EQ(d, milliseconds(501));
}

TEST(ClockWindow, NextRedrawComesJustAfterTheSecondChanges) {
    using namespace std::chrono;
    const system_clock::time_point second = system_clock::time_point{} + seconds(utc(2024, 10, 27, 0, 59, 59));
    struct Case {
        system_clock::duration into_second;
        milliseconds delay;
    };
    // The remaining part of the second is rounded up to whole milliseconds, then 1 ms is added. So
    // 999.5 ms gives 0.5 → 1 + 1 = 2, and 1 µs gives 999.999 → 1000 + 1 = 1001.
    for (const auto& c : {Case{{}, 1001ms}, Case{250ms, 751ms}, Case{999ms, 2ms}, Case{microseconds(999'500), 2ms},
                          Case{microseconds(1), 1001ms}}) {
        const auto now = second + c.into_second;
        EXPECT_EQ(clock_redraw_delay(now), c.delay) << duration_cast<microseconds>(c.into_second).count();
        // Whatever the exact delay, waking after it must land in a later second.
        EXPECT_GT(unix_seconds(now + clock_redraw_delay(now)), unix_seconds(now)) << "the frame shows the next second";
    }
}

}  // namespace
}  // namespace velmora
