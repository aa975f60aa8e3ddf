/*
 * Lists the account and analytics screens, each with a function that builds its widget only when
 * called. The helpers bring a widget into the state to be shown before handing it over: fields
 * filled in, a menu whose model stays alive, or figures already loaded. Mock controllers stand
 * behind the forms, menus and charts, while the two message boxes are built directly from their
 * texts.
 */
#include "Gallery.hpp"

#include "TarvoApp/Account/AccountMenu.hpp"
#include "TarvoApp/Account/AuthView.hpp"
#include "TarvoApp/Analytics/AnalyticsView.hpp"
#include "TarvoCore/App/AuthController.hpp"
#include "TarvoCore/App/MockAnalyticsController.hpp"
#include "TarvoCore/App/MockAuthController.hpp"
#include "TarvoUI/Kit/AlertBox.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>

#include <deque>
#include <memory>

namespace tarvo::gallery {

namespace {

// The mock starts in the wanted state, so no sign-in has to run before a screen is built.
std::shared_ptr<AuthControllerProtocol> auth(bool signedIn) {
    return std::make_shared<MockAuthController>(
        signedIn ? AuthState::authenticated(User::mock()) : AuthState::unauthenticated(), nullptr);
}

// Each value goes to the field and to the model, so that the two agree whether or not the view
// passes on text set by code. The object names must match those inside AuthView, because findChild
// gives null for an unknown name and its result is used at once.
AuthView* form(bool registering) {
    auto* view = new AuthView(auth(false));
    if (registering) {
        view->model().switchMode();
        view->findChild<QLineEdit*>("nameField")->setText("Ada");
        view->model().setName("Ada");
    }
    view->findChild<QLineEdit*>("emailField")->setText("ada@example.com");
    view->model().setEmail("ada@example.com");
    view->findChild<QLineEdit*>("passwordField")->setText("secret");
    view->model().setPassword("secret");
    return view;
}

QWidget* menu(bool signedIn) {
    // Static, so that the states and models outlive this call, as the menu is handed its model
    // without owning it. The unique_ptr keeps each object at its address while the deques grow.
    // The states are constructed first and so destroyed after the models that were given them.
    static std::deque<std::unique_ptr<AppState>> states;
    static std::deque<std::unique_ptr<AccountMenuModel>> models;
    states.push_back(std::make_unique<AppState>());
    models.push_back(std::make_unique<AccountMenuModel>(auth(signedIn), *states.back(), [] {}));
    return new AccountMenu(*models.back());
}

QWidget* analytics(bool withData) {
    auto controller = std::make_shared<MockAnalyticsController>();
    if (withData) {
        // The 14 counts start 14 days back, so the last one, at i = 13, falls 24 hours before now.
        // The total grows along with them, by 341 in all, to agree with the days.
        const auto first = std::chrono::system_clock::now() - std::chrono::hours(24 * 14);
        const std::int64_t counts[] = {12, 30, 18, 25, 9, 40, 33, 21, 15, 28, 36, 19, 24, 31};
        for (std::size_t i = 0; i < std::size(counts); ++i) {
            controller->days.push_back({first + std::chrono::hours(24 * static_cast<int>(i)), counts[i]});
            controller->total += counts[i];
        }
    }
    auto* view = new AnalyticsView(controller);
    bool loaded = false;
    // Set before load(), so that a load which finishes within the call is noticed too.
    view->model().onLoaded = [&loaded] { loaded = true; };
    view->load();
    QElapsedTimer timer;
    timer.start();
    // Keeps events running so that a queued result can arrive. After five seconds the view is
    // returned as it stands instead of hanging the caller.
    while (!loaded && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The callback refers to a local variable, so it must be gone before this function returns; a
    // later load would otherwise write to a dead one.
    view->model().onLoaded = {};
    return view;
}

} // namespace

std::vector<Screen> accountScreens() {
    return {
        {"auth-login", [] { return form(false); }, 640, 520},
        {"auth-register", [] { return form(true); }, 640, 560},
        {"auth-reset-confirmation",
         []() -> QWidget* {
             auto* box = alertBox(QMessageBox::NoIcon, "Check Your Email",
                                  "If an account exists for ada@example.com, a password reset link has "
                                  "been sent.",
                                  nullptr);
             box->addButton("OK", QMessageBox::AcceptRole);
             return box;
         }},
        // A Sign Out that could only keep its token says so, in the command line's words.
        {"account-sign-out-token-kept",
         [] {
             // Filled in by hand so that the text comes from notice() itself and follows any
             // change to its wording.
             AuthController::SignOutOutcome outcome;
             outcome.revoked = false;
             outcome.problem = "The server did not respond.";
             outcome.pending = true;
             outcome.unknown = true;
             return ErrorAlert::makeBox(QString::fromStdString(outcome.notice().value_or("")), nullptr);
         }},
        {"account-menu-signed-out", [] { return menu(false); }, 280},
        {"account-menu-signed-in", [] { return menu(true); }, 280},
        {"analytics-empty", [] { return analytics(false); }, 640, 480},
        {"analytics-data", [] { return analytics(true); }, 640, 480},
    };
}

} // namespace tarvo::gallery
