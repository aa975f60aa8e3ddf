#include "TarvoNotarization/ProvisioningProfileError.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

namespace tarvo {

ProvisioningProfileError ProvisioningProfileError::unreadable(const std::string& detail) {
    return {Kind::unreadable, "Could not read embedded provisioning profile: " + detail};
}

ProvisioningProfileError ProvisioningProfileError::developmentProfileEmbedded(const std::string& name,
                                                                              long long deviceCount) {
    return {Kind::developmentProfileEmbedded,
            fmt::format("This app embeds a Development provisioning profile (\"{}\") that only allows {} registered "
                        "device{} to launch it. Shipping it would make the app unlaunchable for everyone else. "
                        "Re-archive in Xcode with a Developer ID distribution profile (set Signing to \"Developer ID "
                        "Application\" or use Distribute App > Developer ID), or pass the .xcodeproj / .xcarchive "
                        "directly to `tarvo release` so xcodebuild handles export.",
                        name, deviceCount, deviceCount == 1 ? "" : "s"),
            name};
}

ProvisioningProfileError ProvisioningProfileError::wrongTypeForDeveloperID(const std::string& name,
                                                                           ProvisioningProfileType type) {
    return {Kind::wrongTypeForDeveloperID,
            fmt::format("Provisioning profile \"{}\" is a {} profile, but `tarvo release` signs for Developer ID "
                        "distribution. Create a Developer ID Application profile at {} and pass that file with "
                        "--provisioning-profile.",
                        name, displayName(type), profilePortalAddress),
            name};
}

ProvisioningProfileError ProvisioningProfileError::expired(const std::string& name,
                                                           std::chrono::system_clock::time_point date) {
    return {Kind::expired,
            fmt::format("Provisioning profile \"{}\" expired on {}. Regenerate it at {} and pass the new file.", name,
                        formatDate(date), profilePortalAddress),
            name};
}

ProvisioningProfileError ProvisioningProfileError::malformedPlist() {
    return {Kind::malformedPlist, "Embedded provisioning profile is not a valid plist"};
}

ProvisioningProfileError ProvisioningProfileError::invalidUUID(const std::string& uuid) {
    return {Kind::invalidUUID, "Provisioning profile UUID \"" + uuid + "\" is not a valid UUID"};
}

std::string ProvisioningProfileError::formatDate(std::chrono::system_clock::time_point date) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    date::local_seconds local{seconds.time_since_epoch()};
    std::string zone = " UTC";
    try {
        local = date::zoned_seconds(date::current_zone(), seconds).get_local_time();
        zone.clear();
    } catch (const std::exception&) {
        // Without a readable time-zone database the time is shown in UTC, and says so.
    }
    const auto day = date::floor<date::days>(local);
    const date::year_month_day ymd(day);
    const date::hh_mm_ss time(local - day);
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long hour = time.hours().count();
    return fmt::format("{} {}, {} at {}:{:02} {}{}", months[static_cast<unsigned>(ymd.month()) - 1],
                       static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()), hour % 12 == 0 ? 12 : hour % 12,
                       time.minutes().count(), hour < 12 ? "AM" : "PM", zone);
}

} // namespace tarvo
