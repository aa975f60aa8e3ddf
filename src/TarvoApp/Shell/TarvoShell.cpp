#include "TarvoApp/Shell/TarvoShell.hpp"

#include "BuildConfig.hpp"
#include "Settings/TarvoSettingsView.hpp"
#include "TarvoApp/Account/AccountMenu.hpp"
#include "TarvoApp/Content/ContentView.hpp"
#include "TarvoApp/MainWindow.hpp"
#include "TarvoApp/Shell/QuitOnSignal.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Support/Resources.hpp"
#include "TarvoUI/Support/WindowFocus.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#include <algorithm>

namespace tarvo {

namespace {

QString text(const Uuid& id) { return QString::fromStdString(id.toString()); }

/// Puts a new window at the centre of the screen that shows `owner` (the primary screen while the
/// owner is hidden), kept inside it: without a position the window would open in a corner.
QWidget* placeOnScreen(QWidget* window, const QWidget* owner) {
    if (!window)
        return nullptr;
    if (QLayout* layout = window->layout())
        layout->activate(); // a window sized by its content knows its size only then
    QScreen* screen = owner && owner->isVisible() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return window;
    const QRect area = screen->availableGeometry();
    QRect frame(QPoint(), window->size());
    frame.moveCenter(area.center());
    frame.moveLeft(
        std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    window->move(frame.topLeft());
    return window;
}

} // namespace

TarvoShell::TarvoShell(Inputs inputs)
    : inputs_(std::move(inputs)), dispatcher_(std::make_unique<QtDispatcher>()),
      appController_(std::make_shared<AppController>(inputs_.services, *dispatcher_)),
      appDelegate_(std::make_unique<AppDelegate>(*appController_)),
      sparkleUpdaterDelegate_(inputs_.preferences),
      updater_(UpdateCheck(inputs_.http, inputs_.updateFeedURL, build::version,
                           [this] { return sparkleUpdaterDelegate_.allowedChannels(); }),
               inputs_.presentUpdate ? inputs_.presentUpdate : ApplicationUpdater::messageBoxes([this] {
                   return mainWindow_.get();
               })) {
    if (!inputs_.openLink)
        inputs_.openLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    mainWindow_ = std::make_unique<MainWindow>();
    // The content decides how large the window may grow; it only may not shrink below this.
    mainWindow_->setMinimumSize(560, 320);
    contentView_ = new ContentView(
        appController_, ContentViewModel::Windows{
                            .openRelease = [this](const ReleaseContext& context) { openRelease(context); },
                            .openOnboarding = [this](const BundleInfo& bundle) { openOnboarding(bundle); },
                            .openWindow =
                                [this](const QString& identifier, const std::optional<Uuid>& value) {
                                    if (identifier == "licenses" && value)
                                        openLicenses(*value);
                                    else if (identifier == "onboarding")
                                        openOnboarding(std::nullopt);
                                }});
    mainWindow_->setCentralWidget(contentView_);
    buildMenus();
}

TarvoShell::~TarvoShell() {
    for (const QPointer<QWidget>& window : opened_)
        delete window.data();
    mainWindow_.reset();
}

QAction* TarvoShell::action(const QString& objectName) const {
    return mainWindow_->findChild<QAction*>(objectName);
}

void TarvoShell::showMainWindow() {
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void TarvoShell::handleURLs(const QStringList& urls) {
    for (const QString& url : urls)
        appController_->handleURL(url.toStdString());
}

QWidget* TarvoShell::track(QWidget* window) {
    std::erase_if(opened_, [](const QPointer<QWidget>& open) { return open.isNull(); });
    if (window) {
        opened_.emplace_back(window);
        // Closed from the keyboard as any desktop window is (Ctrl+W), not only by its title bar.
        auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
        close->setObjectName("closeWindow");
        QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
    }
    return window;
}

QWidget* TarvoShell::openSettings() {
    return router_.open("settings", {}, [this]() -> QWidget* {
        auto* view =
            new TarvoSettingsView(*appController_->services().apiKeysController, inputs_.preferences);
        view->setObjectName("settings");
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setWindowTitle("Tarvo Settings");
        view->setFixedSize(TarvoSettingsView::width, TarvoSettingsView::height);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), view->size());
            frame.moveCenter(screen->availableGeometry().center());
            view->move(frame.topLeft());
        }
        return track(view);
    });
}

QWidget* TarvoShell::openRelease(const ReleaseContext& context) {
    if (!inputs_.windows.release)
        return nullptr;
    return router_.open("release", text(context.id()), [&] {
        return track(placeOnScreen(inputs_.windows.release(appController_, context), mainWindow_.get()));
    });
}

QWidget* TarvoShell::openLicenses(const Uuid& serverAppId) {
    if (!inputs_.windows.licenses)
        return nullptr;
    return router_.open("licenses", text(serverAppId),
                        [&] { return track(inputs_.windows.licenses(appController_, serverAppId)); });
}

QWidget* TarvoShell::openOnboarding(const std::optional<BundleInfo>& bundle) {
    if (!inputs_.windows.onboarding)
        return nullptr;
    const QString value = bundle ? QString::fromStdString(bundle->url.text()) : QString();
    return router_.open("onboarding", value, [&] {
        return track(placeOnScreen(inputs_.windows.onboarding(appController_, bundle), mainWindow_.get()));
    });
}

std::optional<Uuid> TarvoShell::licensesAppID(const AppState& state) {
    std::optional<App> app = state.app();
    if (app && app->server())
        return app->server()->id;
    return std::nullopt;
}

namespace {

/// Quit's shortcut also while a box (an error alert, a confirmation) blocks the window that holds
/// the menu bar: shortcuts pass a blocked window by, and the key reaches the box instead.
class QuitFromEveryBox : public QObject {
public:
    explicit QuitFromEveryBox(QAction* quit) : QObject(quit), quit_(quit) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A key press that reaches a widget as such was taken by no shortcut.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || quit_->shortcut().isEmpty() ||
            QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()) != quit_->shortcut())
            return false;
        quit_->trigger();
        return true;
    }

private:
    QAction* quit_;
};

/// The keyboard of a window that a box blocks goes to the box. Every key sent to a blocked window
/// is dropped before any widget, shortcut or filter of the program sees it, Quit's included;
/// without a window manager to move the keyboard to a new box, the window that had it keeps it.
class KeyboardToTheBlockingBox : public QObject {
public:
    explicit KeyboardToTheBlockingBox(QObject* parent) : QObject(parent) {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &KeyboardToTheBlockingBox::follow);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A box shown over the window with the keyboard takes it, as a window manager gives it.
        if (event->type() == QEvent::Show && watched->isWidgetType())
            if (auto* box = static_cast<QWidget*>(watched); box->isWindow() && box->isModal())
                QMetaObject::invokeMethod(
                    this, [this] { follow(QGuiApplication::focusWindow()); }, Qt::QueuedConnection);
        return false;
    }

private:
    static void follow(QWindow* focused) {
        QWidget* box = QApplication::activeModalWidget();
        if (!focused || !box || box->windowHandle() == focused || !blocks(*box, focused))
            return;
        giveKeyboardTo(*box);
    }

    /// Whether the modal `box` blocks `window`: every other window when the box is modal to the
    /// application, its owner's window and that window's owners when modal to its window.
    static bool blocks(const QWidget& box, const QWindow* window) {
        if (box.windowModality() == Qt::ApplicationModal)
            return true;
        for (const QWidget* owner = box.parentWidget(); owner; owner = owner->parentWidget())
            if (owner->window()->windowHandle() == window)
                return true;
        return false;
    }
};

} // namespace

void TarvoShell::buildMenus() {
    QMenuBar* bar = mainWindow_->menuBar();
    auto add = [](QMenu* menu, const QString& name, const QString& title, QKeySequence shortcut,
                  std::function<void()> run) {
        QAction* action = menu->addAction(title);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        // The menu bar belongs to the main window, but its commands work from every window.
        action->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(action, &QAction::triggered, menu, [run = std::move(run)] { run(); });
        return action;
    };

    QMenu* application = bar->addMenu("Tarvo");
    add(application, "checkForUpdates", "Check for Updates…", {}, [this] { updater_.checkForUpdates(); });
    application->addSeparator();
    add(application, "settings", "Settings…", QKeySequence(Qt::CTRL | Qt::Key_Comma),
        [this] { openSettings(); });
    application->addSeparator();
    QAction* quit =
        add(application, "quit", "Quit Tarvo", QKeySequence(Qt::CTRL | Qt::Key_Q), [] { quitApplication(); });
    new QuitFromEveryBox(quit);
    new KeyboardToTheBlockingBox(quit);

    QMenu* file = bar->addMenu("File");
    add(file, "refresh", "Refresh", QKeySequence(Qt::CTRL | Qt::Key_R),
        [this] { appController_->refresh([](std::exception_ptr) {}); });

    QMenu* view = bar->addMenu("View");
    QAction* licenses =
        add(view, "viewLicenses", "View Licenses", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), [this] {
            if (std::optional<Uuid> id = licensesAppID(appController_->appState()))
                openLicenses(*id);
        });
    licenses->setIcon(Resources::customCheckmarkSealRectangleStack());
    auto updateLicenses = [this, licenses] {
        licenses->setEnabled(licensesAppID(appController_->appState()).has_value());
    };
    updateLicenses();
    appStateConnection_ =
        appController_->appState().didChange.connect([updateLicenses](AppState::Property property) {
            if (property == AppState::Property::apps || property == AppState::Property::selectedAppID)
                updateLicenses();
        });

    accountMenu_ = std::make_unique<AccountMenuModel>(
        appController_->services().authController, appController_->appState(), [this] { showMainWindow(); });
    bar->addMenu(new AccountMenu(*accountMenu_, mainWindow_.get()));

    QMenu* help = bar->addMenu("Help");
    help->setObjectName("helpMenu");
    const struct {
        const char* name;
        const char* title;
        Url (*address)();
    } links[] = {{"help", "Tarvo Help", &ServiceURL::helpURL},
                 {"website", "Website", &ServiceURL::websiteURL},
                 {"contactDeveloper", "Contact Developer", &ServiceURL::contactURL}};
    for (const auto& link : links)
        add(help, link.name, link.title, {}, [this, address = link.address] {
            inputs_.openLink(QUrl(QString::fromStdString(address().text())));
        });
}

} // namespace tarvo
