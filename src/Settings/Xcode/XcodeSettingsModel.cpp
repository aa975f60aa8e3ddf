/*
 * Holds one app's Xcode project, project type and scheme, and stores the changes to them. The
 * stored configuration is read once, in the constructor; later changes pass through update, which
 * refuses them if that read failed and otherwise queues a write when something differs. Selecting
 * a project or showing the page starts a scheme listing on the runner, and its result may itself
 * choose a scheme and so cause a write.
 */
#include "Settings/Xcode/XcodeSettingsModel.hpp"

#include "TarvoNotarization/XcodeArchiveService.hpp"
#include "TarvoUI/Support/SettingsWrites.hpp"

#include <algorithm>

namespace tarvo {

XcodeSettingsModel::XcodeSettingsModel(std::string bundleIdentifier,
                                       std::shared_ptr<StorageControllerProtocol> storage,
                                       ListSchemes listSchemes, BlockingRunner run)
    : bundleIdentifier_(std::move(bundleIdentifier)), storage_(std::move(storage)),
      listSchemes_(listSchemes ? std::move(listSchemes) : XcodeArchiveService::listSchemes),
      run_(std::move(run)) {
    // Nothing stored leaves the default configuration. There is no notify here because the changed
    // callback cannot be set yet, so the owner has to look at the error after construction.
    try {
        if (auto stored = storage_->getXcodeBuildConfiguration(bundleIdentifier_))
            configuration_ = std::move(*stored);
    } catch (...) {
        // Told on the page's alert, and kept: no choice made here is written over it.
        unreadable_ = std::current_exception();
        error_ = unreadable_;
    }
}

std::string XcodeSettingsModel::projectName() const {
    return configuration_.projectPath ? configuration_.projectPath->lastPathComponent() : std::string();
}

std::string XcodeSettingsModel::projectSymbol() const {
    return configuration_.projectType == ProjectType::workspace ? "folder.badge.gearshape"
                                                                : "doc.badge.gearshape";
}

void XcodeSettingsModel::appeared() {
    if (configuration_.projectPath)
        loadSchemes();
}

void XcodeSettingsModel::projectSelected(const std::filesystem::path& path) {
    // Letter case is ignored: Demo.XCWorkspace becomes .xcworkspace and counts as a workspace. Any
    // other extension, or none, counts as a project.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    XcodeBuildConfiguration chosen = configuration_;
    chosen.projectType = extension == ".xcworkspace" ? ProjectType::workspace : ProjectType::project;
    chosen.projectPath = Url::fromFilePath(path.string());
    // The old scheme belonged to the previous project; the listing started below picks a new one.
    chosen.scheme.clear();
    update(std::move(chosen));
    loadSchemes();
}

void XcodeSettingsModel::selectionFailed(std::exception_ptr error) {
    error_ = std::move(error);
    notify();
}

void XcodeSettingsModel::chooseScheme(const std::string& scheme) {
    XcodeBuildConfiguration chosen = configuration_;
    chosen.scheme = scheme;
    update(std::move(chosen));
}

void XcodeSettingsModel::clearError() {
    error_ = nullptr;
    notify();
}

void XcodeSettingsModel::loadSchemes() {
    if (!configuration_.projectPath)
        return;
    const std::filesystem::path project = configuration_.projectPath->filePath().value_or("");
    const ProjectType type = configuration_.projectType;
    // Each listing takes the next number. If listing 1 ends after listing 2 has started, it finds
    // 2 in listing_ and is dropped, so an older project's schemes cannot replace the newer ones.
    const unsigned long long listing = ++listing_;
    isLoadingSchemes_ = true;
    notify();
    struct Listed {
        std::vector<std::string> schemes;
        std::exception_ptr error;
    };
    // Shared by both lambdas: the work fills it, then the completion reads it.
    auto listed = std::make_shared<Listed>();
    run_(
        [listed, list = listSchemes_, project, type] {
            try {
                listed->schemes = list(project, type);
            } catch (...) {
                listed->error = std::current_exception();
            }
        },
        [this, listed, listing] {
            // A later listing (another project chosen, or the page shown again) owns the result.
            if (listing != listing_)
                return;
            isLoadingSchemes_ = false;
            if (listed->error) {
                error_ = listed->error;
                // Only the list is emptied. The chosen scheme stays in the configuration, so a
                // failed listing does not cost the user the stored choice.
                schemes_.clear();
                notify();
                return;
            }
            schemes_ = std::move(listed->schemes);
            // A scheme that is still listed is kept. With App stored, a list of Core and App
            // changes nothing, a list of Core and Tests chooses Core, and an empty list clears the
            // scheme.
            if (std::find(schemes_.begin(), schemes_.end(), configuration_.scheme) == schemes_.end())
                chooseScheme(schemes_.empty() ? std::string() : schemes_.front());
            // Needed even after chooseScheme, which is silent when the scheme stays the same, as
            // when it was empty and the list is too.
            notify();
        });
}

void XcodeSettingsModel::update(XcodeBuildConfiguration configuration) {
    if (unreadable_) {
        // Set again because clearError may have emptied it; each refused change thus reports the
        // failed read anew.
        error_ = unreadable_;
        notify();
        return;
    }
    if (configuration == configuration_)
        return;
    // The new state is in place before the write is queued. The write gets its own copies, so it
    // does not depend on this model, and a configuration that fails isValid() reaches the storage
    // as nullopt.
    configuration_ = std::move(configuration);
    // Not reported: the page keeps its state, and the next change stores it again.
    SettingsWrites::submit(
        [storage = storage_, bundleIdentifier = bundleIdentifier_,
         stored = configuration_.isValid()
                      ? std::optional<XcodeBuildConfiguration>(configuration_)
                      : std::nullopt] { storage->setXcodeBuildConfiguration(stored, bundleIdentifier); });
    notify();
}

} // namespace tarvo
