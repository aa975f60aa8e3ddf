#pragma once

// The Xcode page apart from drawing: the project or workspace and the scheme that archive an
// app, stored while they are complete and removed while they are not. Listing a project's
// schemes runs xcodebuild off the UI thread; only the latest listing is applied, so the schemes
// of a project that is no longer chosen never replace those of the current one.

#include "Models/XcodeBuildConfiguration.hpp"
#include "Settings/APIKeys/APIKeysPageModel.hpp"
#include "Settings/ViewModel.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

class XcodeSettingsModel : public ViewModel {
public:
    /// The scheme names of a project, sorted; blocks, and throws when they cannot be listed.
    using ListSchemes = std::function<std::vector<std::string>(const std::filesystem::path&, ProjectType)>;

    /// Reads the stored configuration (or starts empty). `listSchemes` defaults to xcodebuild's.
    XcodeSettingsModel(std::string bundleIdentifier, std::shared_ptr<StorageControllerProtocol> storage,
                       ListSchemes listSchemes, BlockingRunner run);

    const XcodeBuildConfiguration& configuration() const { return configuration_; }
    /// The last component of the project's path, as the card shows it; empty without a project.
    std::string projectName() const;
    /// "folder.badge.gearshape" for a workspace, "doc.badge.gearshape" for a project.
    std::string projectSymbol() const;

    /// The page came on screen: the chosen project's schemes are listed again.
    void appeared();
    /// The file dialog gave `path`.
    void projectSelected(const std::filesystem::path& path);
    /// The file dialog failed.
    void selectionFailed(std::exception_ptr error);
    /// The user picked a scheme.
    void chooseScheme(const std::string& scheme);

    bool isLoadingSchemes() const { return isLoadingSchemes_; }
    const std::vector<std::string>& schemes() const { return schemes_; }

    const std::exception_ptr& error() const { return error_; }
    void clearError();

private:
    void loadSchemes();
    /// Takes `configuration`; a change is stored (or the stored one removed) at once.
    void update(XcodeBuildConfiguration configuration);

    std::string bundleIdentifier_;
    std::shared_ptr<StorageControllerProtocol> storage_;
    ListSchemes listSchemes_;
    BlockingRunner run_;
    XcodeBuildConfiguration configuration_;
    std::vector<std::string> schemes_;
    bool isLoadingSchemes_ = false;
    std::exception_ptr error_;
    /// Why the stored configuration cannot be read; then nothing is stored over it.
    std::exception_ptr unreadable_;
    unsigned long long listing_ = 0;
};

} // namespace tarvo
