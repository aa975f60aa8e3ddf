/*
 * Provides the account menu in two parts: a model that decides the label, the entries and what
 * each entry does, and a QMenu that draws them. The menu asks the model again before each opening
 * and hands a chosen action back to it. Signing in and changing a password only pass a request on
 * to the window or the app state. Signing out runs in two steps, first the local session and then
 * the service, and reports problems through the app state.
 */
#include "TarvoApp/Account/AccountMenu.hpp"

#include "Platform/Error.hpp"

#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/FinishBeforeQuit.hpp"

namespace tarvo {

AccountMenuModel::AccountMenuModel(std::shared_ptr<AuthControllerProtocol> authController, AppState& appState,
                                   std::function<void()> openMainWindow)
    : authController_(std::move(authController)), appState_(appState),
      openMainWindow_(std::move(openMainWindow)) {}

QString AccountMenuModel::label() const {
    if (const std::optional<User> user = authController_->user())
        return "Signed in as " + QString::fromStdString(user->name);
    return "Not signed in";
}

// Any state other than unauthenticated gets the signed-in entries. The label goes by the user
// instead, so the two answers come from separate questions to the controller.
std::vector<AccountMenuModel::Item> AccountMenuModel::items() const {
    if (authController_->state() == AuthState::unauthenticated())
        return {{"Sign In", Action::signIn}};
    return {{"Change Password...", Action::changePassword}, {"Sign Out", Action::signOut}};
}

void AccountMenuModel::trigger(Action action) {
    switch (action) {
    case Action::signIn:
        // The callback may be empty, in which case Sign In does nothing.
        if (openMainWindow_)
            openMainWindow_();
        return;
    case Action::changePassword:
        appState_.setChangePasswordAlertPresented(true);
        return;
    case Action::signOut: {
        // The work captures this copy rather than the model, so the controller stays alive for it
        // even if the model goes away.
        std::shared_ptr<AuthControllerProtocol> controller = authController_;
        // The local half (the stored token and user) is a local save, which quit lets finish;
        // the service is told afterwards, when it can be. A failure means a token may have
        // survived, which the user must learn; so must one whose token the service may still
        // accept (kept here for a later sign-out to end).
        auto revoke = std::make_shared<AuthControllerProtocol::Revocation>();
        // Shared boxes carry the outcome from the first function to the second: one writes the
        // revocation or the failure, the other reads it.
        auto failure = std::make_shared<std::exception_ptr>();
        FinishBeforeQuit::run(
            [controller, revoke, failure] {
                try {
                    *revoke = controller->endSessionLocally();
                } catch (...) {
                    *failure = std::current_exception();
                }
            },
            [this, alive = std::weak_ptr<int>(alive_), revoke, failure] {
                // The weak pointer expires with the model, so this test must come before any
                // member is touched.
                if (!alive.lock())
                    return;
                // When the local step failed there is no revocation to run, so the error is shown
                // and the sign-out ends here.
                if (*failure) {
                    appState_.setError(*failure);
                    if (onSignOutEnded)
                        onSignOutEnded();
                    return;
                }
                runner_.run<std::optional<std::string>>(
                    [revoke]() -> std::optional<std::string> {
                        // An empty revocation means there is nothing to tell the service; the step
                        // still completes, without a notice.
                        if (*revoke)
                            return (*revoke)();
                        return std::nullopt;
                    },
                    [this](std::optional<std::string> notice) {
                        if (notice)
                            appState_.setError(std::make_exception_ptr(Error(*notice)));
                        // Reached with or without a notice, so a listener hears of the end in both
                        // cases, as it does after a local failure.
                        if (onSignOutEnded)
                            onSignOutEnded();
                    });
            });
        return;
    }
    }
}

AccountMenu::AccountMenu(AccountMenuModel& model, QWidget* parent) : QMenu("Account", parent), model_(model) {
    setObjectName("accountMenu");
    // Refreshing at each opening picks up a sign-in or sign-out that happened since; the direct
    // call below fills the menu before its first opening.
    connect(this, &QMenu::aboutToShow, this, &AccountMenu::rebuild);
    rebuild();
}

void AccountMenu::rebuild() {
    // Removes the old actions, which the menu owns, along with their connections; without this
    // each opening would add a second set.
    clear();
    QAction* label = addAction(actionTitle(model_.label()));
    // The label is information, not a command, so it cannot be chosen.
    label->setEnabled(false);
    addSeparator();
    for (const AccountMenuModel::Item& item : model_.items()) {
        QAction* entry = addAction(item.title);
        // The action is captured by value because the list of items is a temporary that is gone
        // once the loop ends.
        connect(entry, &QAction::triggered, this, [this, action = item.action] { model_.trigger(action); });
    }
}

} // namespace tarvo
