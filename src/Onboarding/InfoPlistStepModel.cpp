/*
 * Holds the state of the Sparkle setup and the texts its page shows. Setters store a value and
 * emit changed(), which is the page's cue to redraw; calls that alter nothing stay silent. The
 * feed address and public key that apply() writes are the same ones pasteSnippet() shows, so both
 * manual routes give the same values.
 */
#include "Onboarding/InfoPlistStepModel.hpp"

#include "TarvoCore/Services/InfoPlistWriter.hpp"

#include <QStringList>

namespace tarvo {

InfoPlistStepModel::InfoPlistStepModel(OnboardingController& controller, App app, std::string publicKey)
    : controller_(controller), app_(std::move(app)), publicKey_(std::move(publicKey)) {}

QString InfoPlistStepModel::appcastAddress() const {
    return QString::fromStdString(app_.appcastURL().text());
}

// Choosing the current method again returns early and so spares the page a rebuild.
void InfoPlistStepModel::setSetupMethod(SetupMethod method) {
    if (method == setupMethod_)
        return;
    setupMethod_ = method;
    Q_EMIT changed();
}

// The first file stays for the life of the model, which keeps plistApplied_ true to the file it
// was set for.
void InfoPlistStepModel::choosePlist(const std::optional<std::filesystem::path>& file) {
    if (!file || selectedPlist_)
        return;
    selectedPlist_ = file;
    Q_EMIT changed();
}

// Does nothing without a chosen file. If the write throws, plistApplied_ stays false and the
// exception goes to the controller, so the user can try again.
void InfoPlistStepModel::apply() {
    if (!selectedPlist_)
        return;
    try {
        InfoPlistWriter::write({{"SUFeedURL", appcastAddress().toStdString()}, {"SUPublicEDKey", publicKey_}},
                               *selectedPlist_);
        plistApplied_ = true;
        Q_EMIT changed();
    } catch (...) {
        controller_.setError(std::current_exception());
    }
}

// Neither a chosen file nor an applied one is required, since the user may have set the values by
// hand or through the assistant.
void InfoPlistStepModel::continueOn() { controller_.continueFromInfoPlist(app_); }

QString InfoPlistStepModel::autoApplyDescription() const {
    return "Select the `Info.plist` file of `" + QString::fromStdString(app_.name()) +
           "` to add the required values automatically.";
}

QString InfoPlistStepModel::pasteSnippet() const {
    return QStringList{"<key>SUFeedURL</key>", "<string>" + appcastAddress() + "</string>",
                       "<key>SUPublicEDKey</key>", "<string>" + publicKey() + "</string>"}
        .join('\n');
}

QString InfoPlistStepModel::introduction() {
    return "[Sparkle](https://sparkle-project.org) needs two things to deliver updates: update settings in "
           "your "
           "`Info.plist`, and the Sparkle package wired into your app. Set it up with an AI assistant or by "
           "hand: "
           "both reach the same result.";
}

QString InfoPlistStepModel::assistantText() {
    return "One prompt for Claude Code, Cursor, or Codex. It adds the `Info.plist` keys, the Sparkle "
           "package, and "
           "the updater code in one go: no need for the manual steps.";
}

QString InfoPlistStepModel::packageRepositoryURL() { return "https://github.com/sparkle-project/Sparkle"; }

// Builds the sample from pairs of indent and text, so the nesting can be read from the numbers:
// {4, "WindowGroup {"} becomes that text after four spaces. An empty text with indent 0 gives a
// blank line.
QString InfoPlistStepModel::updaterExample() {
    static const struct {
        int indent;
        const char* text;
    } lines[] = {
        {0, "import SwiftUI"},
        {0, "import Sparkle"},
        {0, ""},
        {0, "@main"},
        {0, "struct TarvoApp: App {"},
        {0, ""},
        {2, "let updaterController = SPUStandardUpdaterController("},
        {4, "startingUpdater: true,"},
        {4, "updaterDelegate: nil,"},
        {4, "userDriverDelegate: nil"},
        {2, ")"},
        {0, ""},
        {2, "var body: some Scene {"},
        {4, "WindowGroup {"},
        {6, "ContentView()"},
        {4, "}"},
        {4, ".commands {"},
        {6, "CommandGroup(after: .appInfo) {"},
        {8, "Button(\"Check for Updates…\") {"},
        {10, "updaterController.updater.checkForUpdates()"},
        {8, "}"},
        {6, "}"},
        {4, "}"},
        {2, "}"},
        {0, "}"},
    };
    QStringList text;
    // The texts are read as UTF-8 because one of them contains the character "…". Joining
    // afterwards puts line breaks between lines but none after the last.
    for (const auto& line : lines)
        text << QString(line.indent, ' ') + QString::fromUtf8(line.text);
    return text.join('\n');
}

} // namespace tarvo
