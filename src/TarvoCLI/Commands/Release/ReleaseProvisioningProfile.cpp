/*
 * Turns a provisioning profile from the command line or the environment into the identity,
 * specifier and team ID for signing. resolve picks the source and makes sure it is a file on disk,
 * and both routes end in readAndInstall. That function checks the profile and chooses a
 * certificate before installing, so a profile refused on the way is not installed.
 */
#include "TarvoCLI/Commands/Release/ReleaseProvisioningProfile.hpp"

#include "Platform/Base64.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoNotarization/ProvisioningProfile.hpp"

#include <system_error>

namespace tarvo::ReleaseProvisioningProfile {

namespace fs = std::filesystem;

namespace {

/// Removes the decoded copy of a profile however the resolution ends.
class DecodedProfileFile {
public:
    // The length is passed explicitly because a profile is binary data and may contain zero bytes.
    // The random UUID keeps the names of simultaneous runs apart.
    explicit DecodedProfileFile(const std::vector<std::uint8_t>& bytes)
        : path_(TemporaryDirectory::createPrivateFile(
              "tarvo-" + Uuid::random().toString() + ".provisionprofile",
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {}
    ~DecodedProfileFile() {
        // The overload with an error code does not throw; an exception leaving a destructor would
        // end the program.
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    // A copy would remove the file while the other object still hands out its path.
    DecodedProfileFile(const DecodedProfileFile&) = delete;
    DecodedProfileFile& operator=(const DecodedProfileFile&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

ResolvedProvisioningProfile readAndInstall(const fs::path& source,
                                           std::chrono::system_clock::time_point now) {
    const ProvisioningProfile profile = ProvisioningProfile::read(source);
    profile.assertUsableForDeveloperIDExport(now);
    // The UUID is both the name to install under and the specifier returned below, so a profile
    // without one cannot be used.
    if (!profile.uuid())
        throw CLIError("invalid_argument", "Provisioning profile " + quoted(profile.name()) +
                                               " has no UUID; the file appears malformed.");
    auto identity = chooseIdentity(profile.certificateNames());
    if (!identity)
        throw CLIError("invalid_argument", "Provisioning profile " + quoted(profile.name()) +
                                               " contains no signing certificates.");
    // Comes after the last check that can refuse the profile.
    ProvisioningProfile::install(source, *profile.uuid());
    return {
        .identity = std::move(*identity), .specifier = *profile.uuid(), .teamID = profile.teamIdentifier()};
}

} // namespace

std::optional<std::string> chooseIdentity(const std::vector<std::string>& certificateNames) {
    // With "Apple Development: A" before "Developer ID Application: B" the second is chosen; with
    // the first alone, the fallback below returns it.
    for (const auto& name : certificateNames)
        if (name.starts_with("Developer ID Application"))
            return name;
    if (certificateNames.empty())
        return std::nullopt;
    return certificateNames.front();
}

std::optional<ResolvedProvisioningProfile> resolve(const ReleaseRun& run, const fs::path& workingDirectory,
                                                   std::chrono::system_clock::time_point now) {
    // A non-empty option wins over the variable, and a path that does not exist is an error, not a
    // reason to try the variable.
    if (const auto& option = run.options.provisioningProfile; option && !option->empty()) {
        const fs::path path =
            fs::path(*option).is_absolute() ? fs::path(*option) : workingDirectory / *option;
        // A failed lookup, such as a folder that may not be read, also makes exists return false
        // and ends in the same message.
        std::error_code error;
        if (!fs::exists(path, error))
            throw CLIError("invalid_argument", "Provisioning profile not found at " + path.string());
        return readAndInstall(path, now);
    }
    const auto text = run.variable(variable);
    if (!text)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = base64Decode(*text);
    } catch (const Base64Error&) {
        throw CLIError("invalid_argument",
                       "TARVO_PROVISIONING_PROFILE is not valid base64. Encode the profile with `base64 < "
                       "profile.provisionprofile | pbcopy`.");
    }
    // Must outlive the call below, which reads and installs from its path; the file is removed
    // once the result has been built.
    const DecodedProfileFile decoded(bytes);
    return readAndInstall(decoded.path(), now);
}

} // namespace tarvo::ReleaseProvisioningProfile
