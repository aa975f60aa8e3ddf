/*
 * Builds the errors about provisioning profiles, with the sentences shown to the user. Each
 * factory pairs a Kind with a finished text and hands both to the private constructor. The three
 * that are given a profile's name also store it, so name() is empty for the other kinds. The text
 * for an expired profile gets its date from formatDate, whose time_point form converts to seconds
 * and forwards to the other.
 */
#include "TarvoNotarization/ProvisioningProfileError.hpp"

#include <fmt/format.h>

#include <ctime>

namespace tarvo {

ProvisioningProfileError ProvisioningProfileError::unreadable(const std::string& detail) {
    // A tool that fails without a word still leaves the sentence whole.
    const bool blank = detail.find_first_not_of(" \t\r\n") == std::string::npos;
    // A detail with visible characters goes in untrimmed; only one that is empty or all whitespace
    // is replaced.
    return {Kind::unreadable, "Could not read embedded provisioning profile: " +
                                  (blank ? std::string("security cms failed") : detail)};
}

ProvisioningProfileError ProvisioningProfileError::developmentProfileEmbedded(const std::string& name,
                                                                              long long deviceCount) {
    // The name is used twice, quoted in the text and stored for name(). A count of 1 gives "1
    // registered device", while 0 or 2 give "devices".
    return {Kind::developmentProfileEmbedded,
            fmt::format(
                "This app embeds a Development provisioning profile (\"{}\") that only allows {} registered "
                "device{} to launch it. Shipping it would make the app unlaunchable for everyone else. "
                "Re-archive in Xcode with a Developer ID distribution profile (set Signing to \"Developer ID "
                "Application\" or use Distribute App > Developer ID), or pass the .xcodeproj / .xcarchive "
                "directly to `tarvo release` so xcodebuild handles export.",
                name, deviceCount, deviceCount == 1 ? "" : "s"),
            name};
}

ProvisioningProfileError ProvisioningProfileError::wrongTypeForDeveloperID(const std::string& name,
                                                                           ProvisioningProfileType type) {
    return {
        Kind::wrongTypeForDeveloperID,
        fmt::format("Provisioning profile \"{}\" is a {} profile, but `tarvo release` signs for Developer ID "
                    "distribution. Create a Developer ID Application profile at {} and pass that file with "
                    "--provisioning-profile.",
                    name, displayName(type), profilePortalAddress),
        name};
}

// The expiry stays in whole seconds instead of becoming a time_point, because a system_clock that
// ticks in nanoseconds spans only about 292 years on either side of 1970.
ProvisioningProfileError ProvisioningProfileError::expired(const std::string& name, std::int64_t date) {
    return {
        Kind::expired,
        fmt::format("Provisioning profile \"{}\" expired on {}. Regenerate it at {} and pass the new file.",
                    name, formatDate(date), profilePortalAddress),
        name};
}

ProvisioningProfileError ProvisioningProfileError::malformedPlist() {
    return {Kind::malformedPlist, "Embedded provisioning profile is not a valid plist"};
}

ProvisioningProfileError ProvisioningProfileError::invalidUUID(const std::string& uuid) {
    return {Kind::invalidUUID, "Provisioning profile UUID \"" + uuid + "\" is not a valid UUID"};
}

ProvisioningProfileError ProvisioningProfileError::invalidField(const std::string& field,
                                                                const std::string& expected) {
    // `expected` has to bring its own article, since it follows "is not" directly: "a date" gives
    // "is not a date."
    return {Kind::invalidField,
            fmt::format("The provisioning profile is not valid: its \"{}\" is not {}.", field, expected)};
}

std::string ProvisioningProfileError::formatDate(std::chrono::system_clock::time_point date) {
    return formatDate(static_cast<std::int64_t>(std::chrono::system_clock::to_time_t(date)));
}

std::string ProvisioningProfileError::formatDate(std::int64_t unixSeconds) {
    // The user's time zone as it is now (TZ, else the system's).
    ::tzset();
    const std::time_t seconds = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    // localtime_r returns null when the year does not fit the int in std::tm. The raw count of
    // seconds is shown then, as `local` holds nothing usable.
    if (!::localtime_r(&seconds, &local))
        return fmt::format("{} seconds after 1970", static_cast<long long>(seconds));
    // Fixed English names, so the text does not change with the process locale; tm_mon counts from
    // 0 and indexes them directly.
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Turns 0-23 into a 12-hour clock: 0 and 12 both become 12, and 13 becomes 1. With the AM/PM
    // test below, hour 0 and minute 5 read "12:05 AM".
    const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    return fmt::format("{} {}, {} at {}:{:02} {}", months[local.tm_mon], local.tm_mday, local.tm_year + 1900,
                       hour, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
}

} // namespace tarvo
