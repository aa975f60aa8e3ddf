/*
 * Turns text and numbers into time points and back. Both text parsers walk a Scanner across the
 * input field by field without testing each step, because a failed step sticks and finish checks
 * for it. The fields pass through civilSeconds for calendar checks, finish subtracts the offset,
 * and toDate makes the range check that the number conversions also rely on. Printing in local
 * time runs the other way: localOffset finds the offset for the instant, which is added before the
 * calendar fields are split out.
 */
#include "Platform/Dates.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace tarvo {

namespace {

using std::chrono::seconds;
using Seconds = date::sys_seconds;

constexpr std::array<std::string_view, 7> dayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> monthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr double referenceDateUnixSeconds = 978307200.0;

/// Reads text in small fixed-width steps; every step fails once one has failed.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    // Takes at most maxCount digits and leaves a longer run for the next step to trip over, so a
    // five-digit year fails at the separator that follows. Too few digits fail the scan, and the
    // value returned then is meaningless. The callers ask for at most four digits, so the int
    // cannot overflow.
    int digits(std::size_t minCount, std::size_t maxCount) {
        int value = 0;
        std::size_t count = 0;
        while (ok_ && count < maxCount && !atEnd() && peek() >= '0' && peek() <= '9') {
            value = value * 10 + (text_[pos_++] - '0');
            ++count;
        }
        if (count < minCount)
            ok_ = false;
        return value;
    }

    // A mismatch neither moves the position nor fails the scan, so callers can try alternatives in
    // turn; expect is the form for a character that must be there.
    bool accept(char c) {
        if (!ok_ || atEnd() || peek() != c)
            return false;
        ++pos_;
        return true;
    }

    void expect(char c) {
        if (!accept(c))
            ok_ = false;
    }

    /// Accepts one of `words` ignoring ASCII letter case and returns its index.
    template <std::size_t N> int word(const std::array<std::string_view, N>& words) {
        // Index 0 is also what a failed match returns, so a caller has to rely on ok() to tell
        // "Sun" or "Jan" from no match.
        for (std::size_t i = 0; ok_ && i < N; ++i) {
            if (acceptWord(words[i]))
                return static_cast<int>(i);
        }
        ok_ = false;
        return 0;
    }

    bool acceptWord(std::string_view word) {
        // The subtraction cannot wrap, because pos_ stays within the text as long as skip() is
        // given no more than rest() holds.
        if (!ok_ || text_.size() - pos_ < word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            // Setting bit 0x20 maps an ASCII capital to its small letter, 'G' (0x47) to 'g'
            // (0x67), without consulting the locale.
            if ((text_[pos_ + i] | 0x20) != (word[i] | 0x20))
                return false;
        }
        pos_ += word.size();
        return true;
    }

    std::string_view rest() const { return text_.substr(pos_); }
    void skip(std::size_t count) { pos_ += count; }
    void fail() { ok_ = false; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

/// A civil date and time of day, checked, as seconds since 1970 (before any offset).
std::optional<Seconds> civilSeconds(int year, int month, int day, int hour, int minute, int second) {
    date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                             date::day{static_cast<unsigned>(day)}};
    // ok() rejects days the month lacks, such as 30 February, and a zero month or day. Second 60
    // is refused, so a leap second does not parse. Negative values are not tested for, since the
    // digit reader cannot produce them.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return Seconds(date::sys_days(ymd)) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           seconds(second);
}

/// "+hh:mm" or "-hh:mm" (the colon optional when `colonOptional`), as seconds east of UTC.
std::optional<seconds> numericOffset(Scanner& scan, bool colonOptional) {
    int sign = scan.accept('+') ? 1 : (scan.accept('-') ? -1 : 0);
    if (sign == 0)
        return std::nullopt;
    int hours = scan.digits(2, 2);
    // The accept has to come first in the condition so that a colon is consumed even where it is
    // optional; otherwise "+01:30" would stop at the colon in the feed's form.
    if (!scan.accept(':') && !colonOptional)
        scan.fail();
    int minutes = scan.digits(2, 2);
    if (!scan.ok() || hours > 23 || minutes > 59)
        return std::nullopt;
    // The sign covers hours and minutes together: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    return seconds(sign * (hours * 3600 + minutes * 60));
}

// The finite and range checks must precede the rounding, because converting a floating-point value
// that the integer type cannot hold is undefined behaviour.
std::optional<Date> toDate(std::chrono::duration<long double> sinceEpoch) {
    if (!std::isfinite(sinceEpoch.count()))
        return std::nullopt;
    using Limits = std::chrono::duration<long double>;
    if (sinceEpoch < Limits(Date::min().time_since_epoch()) ||
        sinceEpoch > Limits(Date::max().time_since_epoch()))
        return std::nullopt;
    return Date(std::chrono::round<Date::duration>(sinceEpoch));
}

// The sum is formed in long double, not in Date's own integer count, so a far-off year such as
// 9999 reaches the range check instead of overflowing on a clock that counts 64-bit nanoseconds.
std::optional<Date> toDate(Seconds instant, Date::duration fraction) {
    return toDate(std::chrono::duration<long double>(instant.time_since_epoch()) + fraction);
}

/// Reads the numeric offset that ends the text unless a UTC designator was read, and gives the
/// instant of the civil time read before it.
std::optional<Date> finish(Scanner& scan, bool utc, bool colonOptional, std::optional<Seconds> civil,
                           Date::duration fraction) {
    seconds offset{0};
    if (!utc) {
        auto numeric = numericOffset(scan, colonOptional);
        if (!numeric)
            return std::nullopt;
        offset = *numeric;
    }
    // The civil time was computed from whatever the scan returned, so it may look valid after a
    // failed scan; ok() has to be tested as well. atEnd() refuses trailing text.
    if (!scan.ok() || !scan.atEnd() || !civil)
        return std::nullopt;
    // East of UTC is positive, so the offset is subtracted: 14:05 at +0100 is 13:05 UTC.
    return toDate(*civil - offset, fraction);
}

/// The offset of local time from UTC at `instant`. A TZ naming a zone of the time-zone database
/// is looked up there; any other TZ (a POSIX rule such as "CET-1CEST") is left to the C library,
/// as is the system zone when the database cannot name it.
seconds localOffset(Seconds instant) {
    auto fromLibc = [&] {
        std::time_t time = static_cast<std::time_t>(instant.time_since_epoch().count());
        std::tm local{};
        if (!localtime_r(&time, &local))
            return seconds(0);
        return seconds(local.tm_gmtoff);
    };
    const char* tz = std::getenv("TZ");
    try {
        if (tz) {
            std::string_view name = tz;
            // POSIX lets a TZ value start with a colon, which is not part of the zone's name.
            if (!name.empty() && name.front() == ':')
                name.remove_prefix(1);
            // TZ set but empty means UTC, unlike TZ unset, which falls through to the system zone
            // below.
            if (name.empty())
                return seconds(0);
            // locate_zone throws for a name the database lacks, and that exception is what leads
            // to the C library fallback.
            return date::locate_zone(name)->get_info(instant).offset;
        }
        return date::current_zone()->get_info(instant).offset;
    } catch (const std::exception&) {
        return fromLibc();
    }
}

} // namespace

// Flooring to seconds also settles the output's form, since %T prints decimals for a time point of
// finer precision.
std::string iso8601String(Date date) { return date::format("%FT%TZ", std::chrono::floor<seconds>(date)); }

std::optional<Date> parseIso8601(std::string_view text) {
    Scanner scan(text);
    int year = scan.digits(4, 4);
    scan.expect('-');
    int month = scan.digits(2, 2);
    scan.expect('-');
    int day = scan.digits(2, 2);
    if (!scan.accept('T') && !scan.accept('t'))
        scan.fail();
    int hour = scan.digits(2, 2);
    scan.expect(':');
    int minute = scan.digits(2, 2);
    scan.expect(':');
    int second = scan.digits(2, 2);
    Date::duration fraction{0};
    if (scan.accept('.')) {
        std::string_view rest = scan.rest();
        std::size_t count = 0;
        while (count < rest.size() && rest[count] >= '0' && rest[count] <= '9')
            ++count;
        // A point with no digit after it is an error, not a zero fraction.
        if (count == 0)
            return std::nullopt;
        // Nine digits are nanoseconds, so the text is cut or padded with zeros to that width: "5"
        // becomes "500000000", half a second. The cut also keeps stoll within range however long
        // the fraction is.
        std::string nanos(rest.substr(0, std::min<std::size_t>(count, 9)));
        nanos.resize(9, '0');
        fraction = std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(std::stoll(nanos)));
        // Skips the whole run of digits, including those beyond the ninth, so that the zone
        // designator comes next.
        scan.skip(count);
    }
    bool utc = scan.accept('Z') || scan.accept('z');
    return finish(scan, utc, false, civilSeconds(year, month, day, hour, minute, second), fraction);
}

std::string appcastDateString(Date date) {
    Seconds utc = std::chrono::floor<seconds>(date);
    seconds offset = localOffset(utc);
    // Adding the offset gives a count whose UTC calendar fields read as local time; it is no
    // longer a true instant and serves only for printing.
    Seconds local = utc + offset;
    auto days = std::chrono::floor<date::days>(local);
    date::year_month_day ymd{days};
    date::hh_mm_ss<seconds> time{local - days};
    // The sign is printed separately, so the split works on the magnitude: -12600 seconds is 210
    // minutes, printed as "-0330".
    long offsetMinutes = std::abs(offset.count()) / 60;
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} {}{:02}{:02}",
                       dayNames[date::weekday{days}.c_encoding()], static_cast<unsigned>(ymd.day()),
                       monthNames[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()),
                       time.hours().count(), time.minutes().count(), time.seconds().count(),
                       offset.count() < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
}

std::optional<Date> parseAppcastDate(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return std::nullopt;
    // The last non-blank character must exist here, because a first one was found.
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);

    Scanner scan(text);
    scan.word(dayNames);
    scan.expect(',');
    scan.expect(' ');
    int day = scan.digits(1, 2);
    scan.expect(' ');
    // A name that does not match yields month 1, a valid month; only the failed scan makes finish
    // reject the text.
    int month = scan.word(monthNames) + 1;
    scan.expect(' ');
    int year = scan.digits(4, 4);
    scan.expect(' ');
    int hour = scan.digits(2, 2);
    scan.expect(':');
    int minute = scan.digits(2, 2);
    scan.expect(':');
    int second = scan.digits(2, 2);
    scan.expect(' ');
    // A failed acceptWord leaves the position alone, so each designator is tried at the same place
    // and a numeric offset can still be read from there. Letter case is ignored here too.
    bool utc = scan.acceptWord("GMT") || scan.acceptWord("UTC") || scan.acceptWord("Z");
    return finish(scan, utc, true, civilSeconds(year, month, day, hour, minute, second), Date::duration{0});
}

double referenceDateSeconds(Date date) {
    // Subtracting before converting keeps the sub-second part exact for present-day dates.
    auto sinceReference = date.time_since_epoch() - seconds(static_cast<long>(referenceDateUnixSeconds));
    return std::chrono::duration<double>(sinceReference).count();
}

std::optional<Date> dateFromReferenceSeconds(double seconds) {
    // A NaN or infinity survives the addition and is turned away by toDate.
    return toDate(
        std::chrono::duration<long double>(static_cast<long double>(seconds) + referenceDateUnixSeconds));
}

// Near 1.7e9 neighbouring doubles lie about 0.24 microseconds apart, so finer parts of a
// present-day time are rounded.
double unixSeconds(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }

std::optional<Date> dateFromUnixSeconds(double seconds) {
    return toDate(std::chrono::duration<long double>(seconds));
}

} // namespace tarvo
