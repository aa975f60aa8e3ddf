/*
 * Keeps the notarization form's state and runs the two slow jobs, storing credentials and
 * verifying a profile, away from the UI thread. Each job checks its precondition, calls
 * startRun(), works on copies of the input, and then records the outcome and emits changed().
 * Leaving the step goes through the controller, with a profile name or with none.
 */
#include "Onboarding/NotarizationStepModel.hpp"

#include "TarvoNotarization/Notarizer.hpp"

namespace tarvo {

NotarizationStepModel::NotarizationStepModel(OnboardingController& controller, App app)
    : controller_(controller), app_(std::move(app)), background_(controller.dispatcher()) {}

// An error or a verification belongs to the mode it arose in, so both are dropped on a switch; the
// typed values stay.
void NotarizationStepModel::setMode(Mode mode) {
    if (mode == mode_)
        return;
    mode_ = mode;
    inlineError_.reset();
    isVerified_ = false;
    Q_EMIT changed();
}

// A verification holds for one name, so a different name cancels it, while setting the same name
// again keeps it.
void NotarizationStepModel::setProfileName(const QString& name) {
    if (name == profileName_)
        return;
    profileName_ = name;
    isVerified_ = false;
    Q_EMIT changed();
}

void NotarizationStepModel::setAppleID(const QString& appleID) {
    appleID_ = appleID;
    Q_EMIT changed();
}

void NotarizationStepModel::setPassword(const QString& password) {
    password_ = password;
    Q_EMIT changed();
}

void NotarizationStepModel::setTeamID(const QString& teamID) {
    teamID_ = teamID;
    Q_EMIT changed();
}

bool NotarizationStepModel::canCreate() const {
    return !isWorking_ && !appleID_.isEmpty() && !password_.isEmpty() && !teamID_.isEmpty() &&
           !profileName_.isEmpty();
}

bool NotarizationStepModel::canVerify() const { return !isWorking_ && !profileName_.isEmpty(); }

void NotarizationStepModel::startRun() {
    isWorking_ = true;
    inlineError_.reset();
    Q_EMIT changed();
}

void NotarizationStepModel::createProfile() {
    if (!canCreate())
        return;
    startRun();
    // The name is copied once for both lambdas, so the controller receives the profile that was
    // stored even if the field is edited meanwhile.
    const std::string profile = profileName_.toStdString();
    background_.run(
        [profile, appleID = appleID_.toStdString(), password = SecretText(password_.toStdString()),
         teamID = teamID_.toStdString()] { Notarizer::storeCredentials(profile, appleID, password, teamID); },
        [this, profile](std::exception_ptr error) {
            isWorking_ = false;
            if (error) {
                inlineError_ = QString::fromStdString(errorMessage(error));
                Q_EMIT changed();
                return;
            }
            Q_EMIT changed();
            // Last: the wizard moves on and this page goes.
            controller_.continueFromNotarization(app_, profile);
        });
}

void NotarizationStepModel::verify() {
    if (!canVerify())
        return;
    startRun();
    const QString profile = profileName_;
    // The completion callback receives nothing but an exception, so the yes or no answer travels
    // in this shared flag, which both lambdas keep alive. If "a" was checked and the field now
    // says "b", the page shows neither a mark nor an error.
    auto verified = std::make_shared<bool>(false);
    background_.run([name = profile.toStdString(), verified] { *verified = Notarizer::verifyProfile(name); },
                    [this, profile, verified](std::exception_ptr error) {
                        isWorking_ = false;
                        if (error)
                            inlineError_ = QString::fromStdString(errorMessage(error));
                        else if (!*verified)
                            inlineError_ = rejectedText();
                        else if (profile == profileName_)
                            isVerified_ = true; // only for the name that was checked
                        Q_EMIT changed();
                    });
}

// The current name is the verified one here, because setProfileName() clears the mark on any
// change.
void NotarizationStepModel::continueVerified() {
    if (isVerified_)
        controller_.continueFromNotarization(app_, profileName_.toStdString());
}

void NotarizationStepModel::skip() { controller_.continueFromNotarization(app_, std::nullopt); }

} // namespace tarvo
