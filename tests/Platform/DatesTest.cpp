/*
 * Checks dates in three forms: ISO 8601 text in UTC, appcast text in local time with its offset,
 * and seconds counted from 2001 or 1970. Writing text drops fractions of a second, while reading
 * ISO text and converting numbers keep them. Unreadable text and numbers out of range give an
 * empty result. The time zone belongs to the whole process and is not put back, so a test that
 * depends on it has to set its own.
 */
#include "Platform/Dates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

using namespace tarvo;
using namespace std::chrono_literals;

namespace {

// localtime_r need not notice a changed TZ by itself, so tzset must follow setenv.
void setTimeZone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
}

// Unreadable text is recorded as a failure, and the caller goes on with the 1970 epoch instead of
// dereferencing an empty result.
Date utc(const char* iso) {
    auto date = parseIso8601(iso);
    EXPECT_TRUE(date) << iso;
    return date.value_or(Date{});
}

} // namespace

TEST(Dates, Iso8601IsWrittenInWholeUtcSecondsUnderAnyTimeZone) {
    // The 750 ms are there to be lost: the text read back below gives the whole second, not this
    // instant.
    const Date instant = Date(1797858300s) + 750ms; // 2026-12-21 13:05:00.75 UTC
    for (const char* tz : {"Asia/Kolkata", "America/New_York"}) {
        SCOPED_TRACE(tz);
        setTimeZone(tz);
        EXPECT_EQ(iso8601String(instant), "2026-12-21T13:05:00Z");
        EXPECT_EQ(parseIso8601(iso8601String(instant)), Date(1797858300s));
        // An instant before 1970 is a negative count and has to fall on the day before, not come
        // out as a negative clock time.
        EXPECT_EQ(iso8601String(Date(-1s)), "1969-12-31T23:59:59Z");
    }
}

TEST(Dates, Iso8601ReadsFractionsAndOffsets) {
    const Date instant = Date(1797858300s);
    struct Case {
        const char* text;
        Date expected;
    };
    // The offset is subtracted to reach UTC: 14:05 at +01:00 and 07:35 at -05:30 are both 13:05.
    // Digits after the ninth are cut off, so .123456789123 counts as 123456789 ns.
    const Case cases[] = {
        {"2026-12-21T13:05:00Z", instant},
        {"2026-12-21t13:05:00z", instant},
        {"2026-12-21T13:05:00.5Z", instant + 500ms},
        {"2026-12-21T13:05:00.123456789123Z", instant + 123456789ns},
        {"2026-12-21T14:05:00+01:00", instant},
        {"2026-12-21T07:35:00-05:30", instant},
        {"2026-12-22T00:05:00.250+11:00", instant + 250ms},
        {"2024-02-29T00:00:00Z", Date(1709164800s)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseIso8601(c.text), c.expected);
    }
    // The rows break the form or a range, such as an offset without its colon, 29 February outside
    // a leap year, or second 60. The last one is well formed, but a 64-bit count of nanoseconds
    // from 1970 ends in the year 2262.
    for (const char* text :
         {"", "2026-12-21", "2026-12-21T13:05:00", "2026-12-21 13:05:00Z", "2026-12-21T13:05Z",
          "2026-12-21T13:05:00+0100", "2026-12-21T13:05:00.Z", "2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z",
          "2026-12-21T24:00:00Z", "2026-12-21T13:60:00Z", "2026-12-21T13:05:60Z", "2026-12-21T13:05:00+24:00",
          "2026-12-21T13:05:00Zjunk", "26-12-21T13:05:00Z", "9999-12-31T23:59:59Z"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseIso8601(text));
    }
}

TEST(Dates, AppcastDatesAreWrittenInLocalTimeAndReadBackAnywhere) {
    struct Case {
        const char* tz;
        const char* winter; // 2026-12-21T13:05:00Z
        const char* summer; // 2026-07-01T00:30:59Z
    };
    // The zones are given by name, with a leading colon and as a POSIX rule. In St John's the
    // summer instant is 00:30:59 less 2:30, so it falls on 30 June and the weekday, day and month
    // change together.
    const Case cases[] = {
        {"Europe/Berlin", "Mon, 21 Dec 2026 14:05:00 +0100", "Wed, 01 Jul 2026 02:30:59 +0200"},
        {":America/St_Johns", "Mon, 21 Dec 2026 09:35:00 -0330", "Tue, 30 Jun 2026 22:00:59 -0230"},
        {"UTC", "Mon, 21 Dec 2026 13:05:00 +0000", "Wed, 01 Jul 2026 00:30:59 +0000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "Mon, 21 Dec 2026 14:05:00 +0100", "Wed, 01 Jul 2026 02:30:59 +0200"},
    };
    const Date winter = utc("2026-12-21T13:05:00Z");
    const Date summer = utc("2026-07-01T00:30:59Z");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        setTimeZone(c.tz);
        // The fraction is cut, not rounded: 999 ms past 13:05:00 still writes second 00.
        EXPECT_EQ(appcastDateString(winter + 999ms), c.winter);
        EXPECT_EQ(appcastDateString(summer), c.summer);
        EXPECT_EQ(parseAppcastDate(appcastDateString(winter)), winter);
        EXPECT_EQ(parseAppcastDate(appcastDateString(summer)), summer);
    }
    // Written in one zone, read in another: the instant stays.
    setTimeZone("Asia/Tokyo");
    EXPECT_EQ(parseAppcastDate("Mon, 21 Dec 2026 14:05:00 +0100"), winter);
}

TEST(Dates, AppcastDatesReadAnyOffsetForm) {
    const Date winter = utc("2026-12-21T13:05:00Z");
    // The weekday must be a known name but need not fit the date: "Fri" is read for a Monday,
    // while "Xyz" is refused below. Half-hour offsets can cross midnight, as 00:35 on the 22nd at
    // +11:30 is 13:05 UTC on the 21st.
    for (const char* text : {"Mon, 21 Dec 2026 13:05:00 +0000", "Mon, 21 Dec 2026 13:05:00 GMT",
                             "mon, 21 DEC 2026 13:05:00 UTC", "Mon, 21 Dec 2026 13:05:00 Z",
                             "Tue, 22 Dec 2026 00:35:00 +11:30", "Fri, 21 Dec 2026 13:05:00 +0000",
                             "Mon, 1 Dec 2026 13:05:00 +0000", "\n  Mon, 21 Dec 2026 08:05:00 -0500\n"}) {
        SCOPED_TRACE(text);
        auto date = parseAppcastDate(text);
        ASSERT_TRUE(date);
        // One row has a one-digit day and so another date. The space in " 1 Dec" matters, because
        // "21 Dec" also contains "1 Dec".
        if (std::string_view(text).find(" 1 Dec") == std::string_view::npos)
            EXPECT_EQ(*date, winter);
        else
            EXPECT_EQ(*date, utc("2026-12-01T13:05:00Z"));
    }
    for (const char* text :
         {"", "Mon 21 Dec 2026 13:05:00 +0000", "Mon, 21 Dez 2026 13:05:00 +0000",
          "Mon, 21 Dec 2026 13:05 +0000", "Mon, 21 Dec 2026 13:05:00", "Mon, 21 Dec 2026 13:05:00 CET",
          "Mon, 32 Dec 2026 13:05:00 +0000", "Mon, 21 Dec 2026 13:05:00 +01", "2026-12-21T13:05:00Z",
          "Xyz, 21 Dec 2026 13:05:00 +0000"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseAppcastDate(text));
    }
}

TEST(Dates, ReferenceDateAndUnixSecondsBothWays) {
    struct Case {
        double reference;
        const char* iso;
    };
    // Counted from 2001, 788918400 is 9131 days, which is 25 years with 6 leap days. The negative
    // 31622400 is the 366 days of 2000, and 978307200 is the distance between the two epochs used
    // below.
    const Case cases[] = {
        {0, "2001-01-01T00:00:00Z"},
        {788918400, "2026-01-01T00:00:00Z"},
        {-31622400, "2000-01-01T00:00:00Z"},
        {-978307200, "1970-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iso);
        Date date = utc(c.iso);
        EXPECT_EQ(referenceDateSeconds(date), c.reference);
        EXPECT_EQ(dateFromReferenceSeconds(c.reference), date);
        EXPECT_EQ(unixSeconds(date), c.reference + 978307200);
        EXPECT_EQ(dateFromUnixSeconds(c.reference + 978307200), date);
    }
    // A quarter of a second is exact in binary, so the checks can compare doubles without a
    // tolerance.
    auto withFraction = dateFromReferenceSeconds(788918400.25);
    ASSERT_TRUE(withFraction);
    EXPECT_EQ(*withFraction, utc("2026-01-01T00:00:00.25Z"));
    EXPECT_EQ(referenceDateSeconds(*withFraction), 788918400.25);
    EXPECT_EQ(dateFromUnixSeconds(1.5), Date(1500ms));

    // The last two are finite but far beyond what a nanosecond count can hold. Converting such a
    // double to an integer is undefined in C++, so the range has to be checked first.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 1e300, -1e12}) {
        EXPECT_FALSE(dateFromReferenceSeconds(bad)) << bad;
        EXPECT_FALSE(dateFromUnixSeconds(bad)) << bad;
    }
}
