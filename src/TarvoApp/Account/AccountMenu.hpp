#pragma once

// The "Account" menu: who is signed in, and the account actions. Its items are rebuilt from the
// sign-in state each time the menu opens.

#include "Models/AppState.hpp"
#include "TarvoCore/App/AuthControllerProtocol.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QMenu>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tarvo {

class AccountMenuModel {
public:
    enum class Action { signIn, changePassword, signOut };
    struct Item {
        QString title;
        Action action;
        bool operator==(const Item&) const = default;
    };

    /// `openMainWindow` opens the main window or brings it to the front.
    AccountMenuModel(std::shared_ptr<AuthControllerProtocol> authController, AppState& appState,
                     std::function<void()> openMainWindow);

    /// "Not signed in", or "Signed in as " and the user's name.
    QString label() const;
    std::vector<Item> items() const;
    void trigger(Action action);

    /// Runs after a sign-out has ended (tests wait on it).
    std::function<void()> onSignOutEnded;

private:
    std::shared_ptr<AuthControllerProtocol> authController_;
    AppState& appState_;
    std::function<void()> openMainWindow_;
    TaskRunner runner_;
    /// Gone with the model: a sign-out's local half may end after it.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class AccountMenu : public QMenu {
public:
    AccountMenu(AccountMenuModel& model, QWidget* parent = nullptr);

private:
    void rebuild();

    AccountMenuModel& model_;
};

} // namespace tarvo
