#include "TarvoApp/Account/AccountMenu.hpp"

#include "TarvoUI/Kit/TypedText.hpp"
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

std::vector<AccountMenuModel::Item> AccountMenuModel::items() const {
    if (authController_->state() == AuthState::unauthenticated())
        return {{"Sign In", Action::signIn}};
    return {{"Change Password...", Action::changePassword}, {"Sign Out", Action::signOut}};
}

void AccountMenuModel::trigger(Action action) {
    switch (action) {
    case Action::signIn:
        if (openMainWindow_)
            openMainWindow_();
        return;
    case Action::changePassword:
        appState_.setChangePasswordAlertPresented(true);
        return;
    case Action::signOut: {
        std::shared_ptr<AuthControllerProtocol> controller = authController_;
        // The controller signs out locally even when the service cannot be reached; a failure
        // means the token or the cached user may have survived, which the user must learn.
        runner_.run<bool>(
            [controller] {
                controller->logout();
                return true;
            },
            [this](bool) {
                if (onSignOutEnded)
                    onSignOutEnded();
            },
            [this](std::exception_ptr error) {
                appState_.setError(error);
                if (onSignOutEnded)
                    onSignOutEnded();
            });
        return;
    }
    }
}

AccountMenu::AccountMenu(AccountMenuModel& model, QWidget* parent) : QMenu("Account", parent), model_(model) {
    setObjectName("accountMenu");
    connect(this, &QMenu::aboutToShow, this, &AccountMenu::rebuild);
    rebuild();
}

void AccountMenu::rebuild() {
    clear();
    QAction* label = addAction(actionTitle(model_.label()));
    label->setEnabled(false);
    addSeparator();
    for (const AccountMenuModel::Item& item : model_.items()) {
        QAction* entry = addAction(item.title);
        connect(entry, &QAction::triggered, this, [this, action = item.action] { model_.trigger(action); });
    }
}

} // namespace tarvo
