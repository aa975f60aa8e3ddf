#pragma once

#include "TarvoNotarization/ProvisioningProfileType.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

/// An Apple provisioning profile: a property list in a signed CMS envelope, which `security cms
/// -D` unwraps. Knows its kind of distribution, installs itself where Xcode looks, and enforces
/// what a Developer ID release needs of it.
class ProvisioningProfile {
public:
    using ProfileType = ProvisioningProfileType;

    /// Decodes the profile file with `security` and parses it. Throws ProvisioningProfileError
    /// (unreadable, malformedPlist) and the launcher's errors.
    static ProvisioningProfile read(const std::filesystem::path& file);
    /// The profile an app bundle embeds ("Contents/embedded.provisionprofile"), or nothing.
    static std::optional<ProvisioningProfile> readEmbedded(const std::filesystem::path& app);
    /// Parses a decoded profile (either property-list form). Throws malformedPlist.
    static ProvisioningProfile parse(std::string_view plistData);

    static ProfileType classify(long long provisionedDeviceCount, bool provisionsAllDevices,
                                const std::vector<std::string>& certificateNames);

    /// Copies the file as "<uuid>.provisionprofile" into ~/Library/MobileDevice/Provisioning
    /// Profiles and then ~/Library/Developer/Xcode/UserData/Provisioning Profiles, replacing a
    /// file of that name. Throws ProvisioningProfileError::invalidUUID unless `uuid` is a
    /// canonical UUID (nothing is touched then), and the file system's errors.
    static void install(const std::filesystem::path& file, const std::string& uuid);

    /// Fails with developmentProfileEmbedded when the app embeds a development profile.
    static void assertDistributable(const std::filesystem::path& app);
    /// Fails unless this is a Developer ID profile that had not expired before `date`.
    void assertUsableForDeveloperIDExport(std::chrono::system_clock::time_point date) const;

    ProfileType type() const { return type_; }
    const std::string& name() const { return name_; }
    const std::optional<std::string>& teamIdentifier() const { return teamIdentifier_; }
    long long provisionedDeviceCount() const { return provisionedDeviceCount_; }
    const std::optional<std::string>& uuid() const { return uuid_; }
    const std::vector<std::string>& certificateNames() const { return certificateNames_; }
    const std::optional<std::chrono::system_clock::time_point>& expirationDate() const {
        return expirationDate_;
    }

private:
    ProfileType type_ = ProfileType::unknown;
    std::string name_;
    std::optional<std::string> teamIdentifier_;
    long long provisionedDeviceCount_ = 0;
    std::optional<std::string> uuid_;
    std::vector<std::string> certificateNames_;
    std::optional<std::chrono::system_clock::time_point> expirationDate_;
    // The date as the profile gives it, also where it lies beyond the clock's range.
    std::optional<std::int64_t> expirationSeconds_;
};

} // namespace tarvo
