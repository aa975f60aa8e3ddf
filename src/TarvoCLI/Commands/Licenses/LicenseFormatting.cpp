/*
 * Turns license data into display text and reads expiry days typed by the user. Status and expiry
 * text both treat a missing expiry date as a license that does not end. Dates are shown through
 * ICU, and each failing ICU step falls back to the ISO day, so the caller gets a text either way.
 * Parsing is strict and works in UTC, while display uses the local time zone, so a parsed day can
 * show as the day before west of UTC.
 */
#include "TarvoCLI/Commands/Licenses/LicenseFormatting.hpp"

#include "Platform/Dates.hpp"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <chrono>
#include <vector>

namespace tarvo::LicenseFormatting {

namespace {

/// The day as an ISO 8601 text, for a platform that cannot format dates.
std::string iso8601Day(const LicenseResponse& license) { return iso8601String(*license.expiresAt).substr(0, 10); }

} // namespace

std::string statusLabel(const LicenseResponse& license) {
    // A subscription state wins over the expiry date: a license that is past due is shown so even
    // if its date lies ahead.
    if (license.subscriptionState) {
        switch (license.subscriptionState->kind()) {
        case SubscriptionState::Kind::renewing: return "Renewing";
        case SubscriptionState::Kind::canceling: return "Canceling";
        case SubscriptionState::Kind::trialing: return "Trialing";
        case SubscriptionState::Kind::pastDue: return "Past due";
        case SubscriptionState::Kind::paused: return "Paused";
        case SubscriptionState::Kind::lapsed: return "Lapsed";
        }
    }
    if (!license.expiresAt)
        return "Permanent";
    return *license.expiresAt < std::chrono::system_clock::now() ? "Expired" : "Active";
}

std::string expiresText(const LicenseResponse& license) {
    if (!license.expiresAt)
        return "Never";
    auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(license.expiresAt->time_since_epoch()).count();
    UErrorCode status = U_ZERO_ERROR;
    // The default locale and time zone are the user's (LANG, TZ).
    UDateFormat* format = udat_open(UDAT_NONE, UDAT_MEDIUM, nullptr, nullptr, -1, nullptr, 0, &status);
    if (U_FAILURE(status))
        return iso8601Day(license);
    // A text longer than 64 units makes udat_format report an overflow, which counts as failure
    // and leads to the ISO day. One of exactly 64 has no terminator, which is harmless as the
    // length is passed on explicitly.
    std::vector<UChar> buffer(64);
    int32_t length = udat_format(format, static_cast<UDate>(milliseconds), buffer.data(),
                                 static_cast<int32_t>(buffer.size()), nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status))
        return iso8601Day(license);
    // A UTF-16 unit needs at most three bytes in UTF-8, and one more is for the terminator: 12
    // units get 37 bytes.
    std::string out(static_cast<std::size_t>(length) * 3 + 1, '\0');
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, buffer.data(), length, &status);
    if (U_FAILURE(status))
        return iso8601Day(license);
    // Cuts off the unused zero bytes, which would otherwise count as part of the string.
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<ServiceDate> parseExpiryDate(std::string_view text) {
    // Does no bounds check of its own, so it may be called only after the size test below. "2025"
    // builds up as 2, 20, 202, 2025.
    auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    if (!year || !month || !day)
        return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                     std::chrono::day(static_cast<unsigned>(*day))};
    // Digits alone do not make a date: "2023-02-29" and "2024-13-01" get this far and are refused
    // here.
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days(date);
}

} // namespace tarvo::LicenseFormatting
