#pragma once

// The Sparkle step: how the user wires updates into their own app. Two setup methods (a prompt
// for a coding assistant, or the manual steps); the manual one can write the feed URL and the
// public key into an Info.plist the user picks. Nothing else is ever written.

#include "Models/App.hpp"
#include "Onboarding/OnboardingController.hpp"

#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>

namespace tarvo {

class InfoPlistStepModel : public QObject {
    Q_OBJECT
public:
    enum class SetupMethod { ai, manual };

    InfoPlistStepModel(OnboardingController& controller, App app, std::string publicKey);

    const App& app() const { return app_; }
    /// The absolute text of the app's appcast URL: the feed URL written and shown.
    QString appcastAddress() const;
    QString publicKey() const { return QString::fromStdString(publicKey_); }

    SetupMethod setupMethod() const { return setupMethod_; }
    /// Switching keeps the chosen file and the "Applied" mark.
    void setSetupMethod(SetupMethod method);
    const std::optional<std::filesystem::path>& selectedPlist() const { return selectedPlist_; }
    bool plistApplied() const { return plistApplied_; }

    /// The file dialog's outcome: nothing (cancelled or failed) changes nothing; a file is taken
    /// only while none has been chosen.
    void choosePlist(const std::optional<std::filesystem::path>& file);
    /// Writes SUFeedURL and SUPublicEDKey into the chosen file; a failure goes to the wizard's
    /// error and "Apply" stays.
    void apply();
    /// On to the choice of setup; always possible.
    void continueOn();

    /// The "Auto-Apply" box's description, in Markdown.
    QString autoApplyDescription() const;
    /// The four lines of "Or paste it yourself".
    QString pasteSnippet() const;

    static QString introduction();
    static QString assistantText();
    static QString packageRepositoryURL();
    static QString updaterExample();

Q_SIGNALS:
    void changed();

private:
    OnboardingController& controller_;
    App app_;
    std::string publicKey_;
    SetupMethod setupMethod_ = SetupMethod::manual;
    std::optional<std::filesystem::path> selectedPlist_;
    bool plistApplied_ = false;
};

} // namespace tarvo
