#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace tarvo::gallery {

/// One screen of the gallery: a name (the PNG's file name) and how to make it with its fixture
/// state. A window, page or sheet (a screen given a `height`) and an alert are drawn alone at
/// their own size, as a user sees them: the fixed size a sheet or window sets itself, else
/// `width` by `height`, and an alert's own size. A part of a pane (no `height`) is laid out at
/// `width` on the window background with a margin, as tall as its content. `afterShown` runs
/// once the screen is laid out (to scroll to the part the picture shows). A screen whose state
/// arrives from a worker (a keychain read, a bucket check) names it in `ready`: the picture is
/// taken once that holds, and a screen that never gets there counts as not written.
struct Screen {
    QString name;
    std::function<QWidget*()> make;
    int width = 480;
    int height = 0;
    std::function<void(QWidget*)> afterShown = {};
    std::function<bool(QWidget*)> ready = {};
};

/// Makes each screen, lays it out and shows it as `render` does, waits for its named state and
/// hands it to `look`. Returns the number of screens that did not get there or that `look` failed.
int visit(const std::vector<Screen>& screens, const std::function<bool(const Screen&, QWidget*)>& look);

/// Lays each screen out on the dark window background and writes "<folder>/<name>.png".
/// Returns the number of screens that could not be written.
int render(const std::vector<Screen>& screens, const QString& folder);

/// The application settings window, its sheets and the command-line tool page.
std::vector<Screen> settingsScreens();

/// The shared kit in each of its states.
std::vector<Screen> kitScreens();

/// The main window with fixture apps: none selected, a service-hosted app on General, and a
/// self-hosted app with releases.
std::vector<Screen> mainWindowScreens();

/// The sign-in form, the account menu and the analytics page.
std::vector<Screen> accountScreens();

/// The licences window with and without licences, the issue and new-product sheets, and the
/// product and licensing pages.
std::vector<Screen> licensingScreens();

/// The per-app settings pages: S3 storage and Sparkle, for a self-hosted and a service-hosted app.
std::vector<Screen> settingsPageScreens();

} // namespace tarvo::gallery
