#include "TarvoNotarization/ProvisioningProfile.hpp"

#include "Platform/FileCopy.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/PropertyListError.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoNotarization/CertificateSummary.hpp"
#include "TarvoNotarization/ProvisioningProfileError.hpp"
#include "TarvoNotarization/ToolRun.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace tarvo {

namespace {

constexpr OutputLimits securityLimits{262144, 65536};

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    throw std::filesystem::filesystem_error("The home folder is unknown",
                                            std::make_error_code(std::errc::no_such_file_or_directory));
}

std::string readWhole(const std::filesystem::path& file) {
    // A profile is a few kilobytes; a larger file is no profile. Only a regular file is read.
    constexpr std::uint64_t largestProfile = 16u << 20;
    try {
        return FileCopy::readRegularFile(file, largestProfile);
    } catch (const std::filesystem::filesystem_error& failure) {
        if (failure.code() == std::errc::no_such_file_or_directory ||
            failure.code() == std::errc::invalid_argument || failure.code() == std::errc::is_a_directory)
            throw std::filesystem::filesystem_error(
                "Cannot open the provisioning profile", file,
                std::make_error_code(std::errc::no_such_file_or_directory));
        throw std::filesystem::filesystem_error("Cannot read the provisioning profile", file, failure.code());
    }
}

/// Every element is of the kind that `accessor` gives.
template <auto accessor> bool isListOf(const PropertyList::Array& list) {
    return std::all_of(list.begin(), list.end(),
                       [](const PropertyList& item) { return (item.*accessor)() != nullptr; });
}

} // namespace

ProvisioningProfile ProvisioningProfile::read(const std::filesystem::path& file) {
    const CollectedRun run =
        runDeveloperTool(DeveloperTool::security, {"cms", "-D", "-i", file.string()}, securityLimits);
    if (run.termination.succeeded() && !run.standardOutput)
        throw ProvisioningProfileError::unreadable("security cms answered with bytes that are not text");
    if (!run.termination.succeeded() || !run.standardOutput)
        throw ProvisioningProfileError::unreadable(
            firstCollected({&run.standardError}, "security cms failed"));
    return parse(*run.standardOutput);
}

std::optional<ProvisioningProfile> ProvisioningProfile::readEmbedded(const std::filesystem::path& app) {
    const std::filesystem::path embedded = app / "Contents" / "embedded.provisionprofile";
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::symlink_status(embedded, ignored)))
        return std::nullopt;
    return read(embedded);
}

ProvisioningProfile ProvisioningProfile::parse(std::string_view plistData) {
    PropertyList plist;
    try {
        plist = PropertyList::read(plistData);
    } catch (const PropertyListError&) {
        throw ProvisioningProfileError::malformedPlist();
    }
    const auto* top = plist.asDictionary();
    if (!top)
        throw ProvisioningProfileError::malformedPlist();
    auto field = [top](std::string_view key) { return top->find(key); };

    // A field that is there must have its type: a device list or an expiry date that cannot
    // be read would otherwise pass every check as if the profile had none.
    const auto checked = [&](std::string_view key, bool (*isValid)(const PropertyList&),
                             const char* expected) -> const PropertyList* {
        const PropertyList* value = field(key);
        if (value && !isValid(*value))
            throw ProvisioningProfileError::invalidField(std::string(key), expected);
        return value;
    };
    const auto isText = [](const PropertyList& value) { return value.asString() != nullptr; };
    const auto isTextList = [](const PropertyList& value) {
        return value.asArray() && isListOf<&PropertyList::asString>(*value.asArray());
    };

    ProvisioningProfile profile;
    const PropertyList* name = checked("Name", isText, "a text");
    profile.name_ = name ? *name->asString() : "Unknown";
    if (const PropertyList* teams = checked("TeamIdentifier", isTextList, "a list of texts");
        teams && !teams->asArray()->empty())
        profile.teamIdentifier_ = *teams->asArray()->front().asString();
    if (const PropertyList* devices = checked("ProvisionedDevices", isTextList, "a list of texts"))
        profile.provisionedDeviceCount_ = static_cast<long long>(devices->asArray()->size());
    if (const PropertyList* uuid = checked("UUID", isText, "a text"))
        profile.uuid_ = *uuid->asString();
    if (const PropertyList* expiration = checked(
            "ExpirationDate",
            [](const PropertyList& value) { return value.asDate() && value.asDate()->unixSeconds(); },
            "a date")) {
        // A date before what the clock holds is in the past, one after it in the future: the
        // comparison takes the clock's end, the text the date itself.
        profile.expirationDate_ = expiration->asDate()->toTimePointWithinClock();
        profile.expirationSeconds_ = expiration->asDate()->unixSeconds();
    }
    // Byte strings that are not certificates are skipped one by one.
    if (const PropertyList* certificates = checked(
            "DeveloperCertificates",
            [](const PropertyList& value) {
                return value.asArray() && isListOf<&PropertyList::asData>(*value.asArray());
            },
            "a list of byte strings"))
        for (const auto& entry : *certificates->asArray())
            if (auto summary = certificateSubjectSummary(*entry.asData()))
                profile.certificateNames_.push_back(std::move(*summary));

    bool allDevices = false;
    if (const PropertyList* flag = checked(
            "ProvisionsAllDevices", [](const PropertyList& value) { return value.asBoolean().has_value(); },
            "a boolean"))
        allDevices = *flag->asBoolean();
    profile.type_ = classify(profile.provisionedDeviceCount_, allDevices, profile.certificateNames_);
    return profile;
}

ProvisioningProfile::ProfileType
ProvisioningProfile::classify(long long provisionedDeviceCount, bool provisionsAllDevices,
                              const std::vector<std::string>& certificateNames) {
    const bool developerID =
        std::any_of(certificateNames.begin(), certificateNames.end(),
                    [](const std::string& name) { return name.starts_with("Developer ID Application"); });
    if (developerID)
        return provisionedDeviceCount <= 0 ? ProfileType::developerID : ProfileType::development;
    if (provisionedDeviceCount > 0)
        return ProfileType::development;
    return provisionsAllDevices ? ProfileType::enterprise : ProfileType::appStore;
}

void ProvisioningProfile::install(const std::filesystem::path& file, const std::string& uuid) {
    // The UUID comes from the profile itself and becomes a file name whose current holder is
    // removed: only the canonical 8-4-4-4-12 form may get that far.
    if (!Uuid::parse(uuid))
        throw ProvisioningProfileError::invalidUUID(uuid);
    // Read first: a profile that cannot be read replaces nothing.
    const std::string contents = readWhole(file);
    const mode_t sourceMode =
        static_cast<mode_t>(std::filesystem::status(file).permissions() & std::filesystem::perms::all);
    const std::filesystem::path library = homeFolder() / "Library";
    for (const char* folder :
         {"MobileDevice/Provisioning Profiles", "Developer/Xcode/UserData/Provisioning Profiles"}) {
        const std::filesystem::path directory = library / folder;
        std::filesystem::create_directories(directory);
        const std::filesystem::path destination = directory / (uuid + ".provisionprofile");
        // Only a file or a link of that name is replaced, never a folder.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(destination)))
            throw std::filesystem::filesystem_error("Cannot replace a folder with a provisioning profile",
                                                    destination,
                                                    std::make_error_code(std::errc::is_a_directory));
        // The copy goes to a temporary name beside the old profile and is renamed over it, so a
        // failure leaves the installed profile as it was.
        AtomicFile copy(destination, sourceMode);
        copy.write(contents);
        copy.commit();
    }
}

void ProvisioningProfile::assertDistributable(const std::filesystem::path& app) {
    const auto profile = readEmbedded(app);
    if (profile && profile->type() == ProfileType::development)
        throw ProvisioningProfileError::developmentProfileEmbedded(profile->name(),
                                                                   profile->provisionedDeviceCount());
}

void ProvisioningProfile::assertUsableForDeveloperIDExport(std::chrono::system_clock::time_point date) const {
    if (type_ != ProfileType::developerID)
        throw ProvisioningProfileError::wrongTypeForDeveloperID(name_, type_);
    if (expirationDate_ && *expirationDate_ < date)
        throw ProvisioningProfileError::expired(name_, expirationSeconds_.value_or(0));
}

} // namespace tarvo
