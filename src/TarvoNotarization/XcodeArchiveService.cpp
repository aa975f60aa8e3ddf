/*
 * Provides the entry point for archiving and the argument lists shared by the xcodebuild calls.
 * archive() hands its work to a fresh XcodeArchiveRunner, which calls back into the helpers here
 * for the project option, package folder and signing.
 */
#include "TarvoNotarization/XcodeArchiveService.hpp"

#include "Models/Overloaded.hpp"
#include "TarvoNotarization/XcodeArchiveRunner.hpp"

#include <cstdlib>

namespace tarvo {

std::filesystem::path
XcodeArchiveService::archive(const std::filesystem::path& projectURL, ProjectType projectType,
                             const std::string& scheme, const Signing& signing,
                             const std::map<std::string, std::string>& buildSettingOverrides,
                             const OutputLineHandler& onOutputLine) {
    return XcodeArchiveRunner().archive(projectURL, projectType, scheme, signing, buildSettingOverrides,
                                        onOutputLine);
}

std::vector<std::string>
XcodeArchiveService::signingArguments(const Signing& signing,
                                      const std::optional<std::filesystem::path>& keyPath) {
    // Overloaded needs a lambda for every alternative of the variant, all returning the same type;
    // a new way of signing without one does not compile.
    return std::visit(
        Overloaded{
            [&](const Signing::Automatic& automatic) {
                std::vector<std::string> arguments{"-allowProvisioningUpdates"};
                // Needs both the key in `signing` and the file it was written to. With either
                // missing, the result is just the flag for provisioning updates.
                if (automatic.authentication && keyPath) {
                    const auto key = automatic.authentication->xcodebuildArguments(*keyPath);
                    arguments.insert(arguments.end(), key.begin(), key.end());
                }
                return arguments;
            },
            [](const Signing::Manual& manual) {
                std::vector<std::string> arguments{
                    "CODE_SIGN_STYLE=Manual", "CODE_SIGN_IDENTITY=" + manual.identity,
                    "PROVISIONING_PROFILE_SPECIFIER=" + manual.profileSpecifier};
                // Without a team the setting is left out rather than passed empty, so the
                // project's own DEVELOPMENT_TEAM stays in force.
                if (manual.teamID)
                    arguments.push_back("DEVELOPMENT_TEAM=" + *manual.teamID);
                return arguments;
            },
            [](const Signing::AdHoc&) {
                // "-" is the identity codesign takes for ad-hoc signing; no profile or team goes
                // with it.
                return std::vector<std::string>{"CODE_SIGN_STYLE=Manual", "CODE_SIGN_IDENTITY=-"};
            },
        },
        signing.value);
}

std::vector<std::string> XcodeArchiveService::clonedSourcePackagesArguments() {
    const char* folder = std::getenv(clonedSourcePackagesVariable);
    // Null must be tested before the first character is read. An empty value counts as unset, so
    // the option is never passed without a folder.
    if (folder == nullptr || *folder == '\0')
        return {};
    return {"-clonedSourcePackagesDirPath", folder};
}

std::string XcodeArchiveService::projectOption(ProjectType projectType) {
    // Every type other than workspace gets "-project".
    return projectType == ProjectType::workspace ? "-workspace" : "-project";
}

} // namespace tarvo
