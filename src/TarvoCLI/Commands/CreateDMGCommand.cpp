/*
 * Builds a disk image from an app bundle in two stages. The first gathers the inputs: stored
 * release settings found through the bundle's identifier, command-line options that take
 * precedence over them, and a background picture that is either the user's or drawn here. The
 * second creates the image, signs it and notarizes it, each step running only if the one before
 * did not throw. A failure in either stage is printed and ends the run with 1, and a picture
 * written along the way is removed on every path out.
 */
#include "TarvoCLI/Commands/CreateDMGCommand.hpp"

#include "Models/BundleInfo.hpp"
#include "Platform/Error.hpp"
#include "Platform/FolderAccess.hpp"
#include "TarvoCLI/Support/AppManagementSettingsPrompt.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/GuiSession.hpp"
#include "TarvoCLI/Support/PathArguments.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/AppBundle.hpp"
#include "TarvoCore/Services/DMGBackgroundPolicy.hpp"
#include "TarvoDMG/DMGBackgroundImage.hpp"
#include "TarvoDMG/DMGBackgroundNormalizer.hpp"
#include "TarvoDMG/DMGConfiguration.hpp"
#include "TarvoDMG/DMGCreationError.hpp"
#include "TarvoDMG/DMGCreator.hpp"
#include "TarvoDMG/DiskImageTools.hpp"
#include "TarvoNotarization/Codesigner.hpp"
#include "TarvoNotarization/Notarizer.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

namespace fs = std::filesystem;

namespace {

/// A text that is given and not empty.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

/// The image is written where the user asked, replacing an older image there: a regular file
/// or a link (the link itself). Anything else at that path, a folder above all, stays as it is.
/// The folder it goes into must be there already: the image is only moved there at the end, after
/// every step of the disk-image tool.
void checkOutputPath(const fs::path& image) {
    // The error_code overloads keep a failed query from throwing a filesystem error in place of
    // the messages below.
    std::error_code error;
    const fs::path folder = image.parent_path();
    // is_directory follows links, so a link to a folder is accepted as the output folder. The
    // message uses symlink_status instead, so a link whose target is gone is told as "is not a
    // folder" rather than "does not exist".
    if (!fs::is_directory(folder, error))
        throw Error(
            "The output folder " + folder.string() +
            (fs::exists(fs::symlink_status(folder, error)) ? " is not a folder." : " does not exist."));
    if (auto reason = reasonFolderCannotTakeFiles(folder))
        throw Error("The output folder " + folder.string() + " cannot be written to: " + *reason + ".");
    // symlink_status looks at the link and not at its target, so a link that points to a folder
    // passes as a link, while a real folder at the same path is refused. Nothing at the path
    // passes too.
    const auto status = fs::symlink_status(image, error);
    if (error || !fs::exists(status) || fs::is_regular_file(status) || fs::is_symlink(status))
        return;
    throw Error("The output path " + image.string() + " is " +
                (fs::is_directory(status) ? "a folder" : "not a file") + ": it was left as it is");
}

/// The background picture this run wrote into the temporary folder, removed when the run ends:
/// it is inside the disk image by then, or of no use after a failure.
class MadePicture {
public:
    MadePicture() = default;
    // Copying is ruled out because two owners would both try to remove the same file.
    MadePicture(const MadePicture&) = delete;
    MadePicture& operator=(const MadePicture&) = delete;
    ~MadePicture() {
        if (path_) {
            // Removal is best effort: the error is dropped because a destructor that runs during
            // cleanup must not throw.
            std::error_code ignored;
            fs::remove(*path_, ignored);
        }
    }
    // Takes over the removal of a single file; a second call would forget the first path without
    // removing it.
    void keep(const fs::path& path) { path_ = path; }

private:
    std::optional<fs::path> path_;
};

} // namespace

// Takes the watermark's wording from the picture generator, so the help cannot drift from what is
// drawn. The last line may consist of several runs of text, which are joined into one string.
std::string CreateDMGCommand::watermarkHelp() {
    // The watermark is the last line of the generated picture's text.
    const auto lines = DMGBackgroundImage::textLines(std::nullopt, true);
    std::string watermark;
    for (const auto& run : lines.back())
        watermark += run.text;
    return "Keep the \"" + watermark + "\" watermark on the DMG (--no-watermark removes it)";
}

void CreateDMGCommand::configure(CLI::App& app) {
    app.add_option("app-path", appPath_, "Path to the .app bundle")->required();
    app.add_option("-o,--output", output_, "Output path for the DMG file");
    app.add_flag("--open", open_, "Open the DMG after creation");
    app.add_option("--codesign-identity", codesignIdentity_, "Code signing identity");
    app.add_option("--keychain-profile", keychainProfile_, "Notarization keychain profile");
    app.add_flag("--skip-notarization", skipNotarization_,
                 "Skip notarization (not recommended for public distribution)");
    // One three-valued switch: the last of the two forms wins, and neither leaves it absent.
    watermarkOption_ = app.add_flag("--watermark,!--no-watermark", watermarkFlag_, watermarkHelp())
                           ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option(
        "--background", background_,
        "Custom background image (PNG, JPG, or TIFF). Overrides the stored dmg-background config.");
}

int CreateDMGCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    const fs::path app = absolutePath(appPath_);
    const std::optional<fs::path> output = output_ ? std::optional(absolutePath(*output_)) : std::nullopt;
    DMGConfiguration configuration = DMGConfiguration::defaultConfiguration();
    auto settings = environment.openSettings();

    // Both stay empty when the path cannot be opened as a bundle. The run goes on without stored
    // settings, and DMGCreator::create gets the path as it was given.
    std::optional<std::string> name;
    std::optional<ReleaseSettings> stored;
    if (canOpenAsBundle(app)) {
        const Url appURL = Url::fromFilePath(app.string(), true);
        // The name only serves the generated picture, which accepts none, so a failure to read it
        // is ignored. The identifier is read separately below: stored settings are still found
        // when the name is not.
        try {
            name = BundleInfo::read(appURL).name;
        } catch (const std::exception&) {
        }
        if (auto identifier = BundleInfo::readIdentifier(appURL))
            stored = settings->getReleaseSettings(*identifier);
    }

    // The choice is made before the test for emptiness. An option given as an empty text therefore
    // counts as given: it hides the stored identity, becomes nullopt and leaves the image
    // unsigned. Without the option, a stored name is used, unless that is empty.
    const std::optional<std::string> identity =
        nonEmpty(codesignIdentity_ ? codesignIdentity_
                                   : (stored ? std::optional(stored->codesignIdentity.name) : std::nullopt));
    if (!identity)
        terminal.alert(AlertKind::warning, "No codesign identity provided. DMG will not be signed.");

    std::optional<std::string> profile;
    // With --skip-notarization the profile stays empty even when one is stored, and no warning is
    // shown, since the user asked for it. Otherwise the option and the stored profile are weighed
    // like the identity above.
    if (!skipNotarization_) {
        profile =
            nonEmpty(keychainProfile_ ? keychainProfile_
                                      : (stored ? std::optional(stored->keychainProfile) : std::nullopt));
        if (!profile)
            terminal.alert(AlertKind::warning, "No keychain profile provided. DMG will not be notarized.");
    }

    // Absent unless one of the two flag forms was typed, so that the policy can tell an explicit
    // choice from the stored one.
    const std::optional<bool> requestedWatermark =
        watermarkOption_ != nullptr && watermarkOption_->count() > 0 ? std::optional(watermarkFlag_)
                                                                     : std::nullopt;
    const bool watermark =
        DMGBackgroundPolicy::watermark(requestedWatermark, stored ? stored->showWatermark : std::nullopt);

    // Declared ahead of both try blocks so that the picture outlives the first one:
    // DMGCreator::create still reads it in the second. It is removed when run() returns.
    MadePicture madePicture;
    try {
        const std::optional<Url> requestedBackground =
            background_ ? std::optional(absoluteFileURL(expandTilde(*background_, environment.variables)))
                        : std::nullopt;
        const auto background = DMGBackgroundPolicy::resolve(
            requestedBackground, stored ? stored->dmgBackgroundURL : std::nullopt, true);
        GuiSession::ensureStarted(environment.variables);
        const SizeF window = configuration.windowPointSize();
        // A custom picture is normalized to the window's point size; without one, a picture is
        // drawn from the app's name and the watermark choice. The watermark therefore has no
        // effect on a custom background.
        if (auto picture = background.customURL()) {
            const fs::path file = picture->filePath().value_or(picture->path());
            const NormalizedBackground normalized = DMGBackgroundNormalizer::normalize(file, window);
            // Only a derived picture is a new file of this run. Handing over any other kind would
            // delete a picture that the run did not make.
            if (normalized.kind == NormalizedBackground::Kind::derived)
                madePicture.keep(normalized.url);
            if (auto warning = normalized.retinaWarning(window))
                terminal.alert(AlertKind::warning, *warning);
            configuration.backgroundImage = Url::fromFilePath(normalized.url.string());
        } else {
            const fs::path file = DMGBackgroundImage::create(
                double(configuration.windowWidth), double(configuration.windowHeight), name, watermark);
            madePicture.keep(file);
            configuration.backgroundImage = Url::fromFilePath(file.string());
        }
    } catch (const std::exception& error) {
        terminal.print(danger(sanitizeForTerminal(error.what(), true)));
        return 1;
    }

    try {
        // An image that a killed run left attached would meet this one as a device in use.
        for (const auto& notice : DiskImageTools::detachLeftByEndedRuns())
            terminal.alert(AlertKind::warning, notice);
        fs::path image;
        // The path check runs inside the progress step, so a refusal is shown as a failed
        // creation, and before the image is built, so no long work is wasted. Without --output,
        // the creator chooses the path and returns it.
        terminal.progress({"Creating DMG", "DMG created", "Failed to create DMG"}, [&](ProgressStep&) {
            if (output)
                checkOutputPath(*output);
            image = DMGCreator::create(app, output, configuration);
        });
        // Signing has to come before notarizing: the notary service judges the file as submitted,
        // and a signature added later would change it.
        if (identity)
            terminal.progress({"Signing DMG", "DMG signed", "Failed to sign DMG"},
                              [&](ProgressStep&) { Codesigner::sign(image, *identity); });
        if (profile)
            terminal.progress(
                {"Notarizing DMG", "DMG notarized", "Failed to notarize DMG"}, [&](ProgressStep&) {
                    Notarizer::notarize(image, {NotarizationCredentials::KeychainProfile{*profile}});
                });
        terminal.print(muted("Output") << ": " << sanitizeForTerminal(image.string()));
        if (open_)
            environment.openUrl(Url::fromFilePath(image.string()).text());
        return 0;
    } catch (const std::exception& error) {
        terminal.print(danger(sanitizeForTerminal(error.what(), true)));
        // A refused operation gets one more step after its message: an offer to open the system
        // settings. Other errors, including those of signing and notarizing, only print their
        // text.
        const auto* creation = dynamic_cast<const DMGCreationError*>(&error);
        if (creation != nullptr && creation->kind() == DMGCreationError::Kind::operationNotPermitted)
            AppManagementSettingsPrompt::offerToOpen(terminal);
        return 1;
    }
}

} // namespace tarvo
