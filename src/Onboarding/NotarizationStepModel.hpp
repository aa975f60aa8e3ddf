#pragma once

// The notarization step: gives the app a notarytool keychain profile, either made here from the
// user's Apple ID, app-specific password and team ID, or an existing one checked by name. The
// three credentials live only in this model while the page is shown and go to the tool once.
// Failures are shown inline on the page, not in the wizard's alert.

#include "Models/App.hpp"
#include "Onboarding/GuardedDispatch.hpp"
#include "Onboarding/OnboardingController.hpp"

#include <QObject>
#include <QString>

#include <optional>

namespace tarvo {

class NotarizationStepModel : public QObject {
    Q_OBJECT
public:
    enum class Mode { create, existing };

    NotarizationStepModel(OnboardingController& controller, App app);

    Mode mode() const { return mode_; }
    /// A change of mode clears the inline error and the verified mark; the fields stay.
    void setMode(Mode mode);
    const QString& profileName() const { return profileName_; }
    /// Another name is not the one verified: the mark goes.
    void setProfileName(const QString& name);
    const QString& appleID() const { return appleID_; }
    void setAppleID(const QString& appleID);
    const QString& password() const { return password_; }
    void setPassword(const QString& password);
    const QString& teamID() const { return teamID_; }
    void setTeamID(const QString& teamID);

    bool isWorking() const { return isWorking_; }
    bool isVerified() const { return isVerified_; }
    const std::optional<QString>& inlineError() const { return inlineError_; }

    /// Every field filled (blanks count) and no run in progress.
    bool canCreate() const;
    bool canVerify() const;

    /// Stores the credentials as the profile, then finishes the wizard with that profile.
    void createProfile();
    /// Asks the tool whether the profile works.
    void verify();
    /// Finishes with the verified profile.
    void continueVerified();
    /// Finishes without a profile; possible at any time, also while a run is in progress.
    void skip();

    static QString rejectedText() { return "Profile not found or credentials rejected by Apple."; }

Q_SIGNALS:
    void changed();

private:
    void startRun();

    OnboardingController& controller_;
    App app_;
    Mode mode_ = Mode::create;
    QString profileName_;
    QString appleID_;
    QString password_;
    QString teamID_;
    bool isWorking_ = false;
    bool isVerified_ = false;
    std::optional<QString> inlineError_;
    GuardedDispatch background_;
};

} // namespace tarvo
