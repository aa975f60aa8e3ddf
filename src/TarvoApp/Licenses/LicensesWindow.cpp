#include "TarvoApp/Licenses/LicensesWindow.hpp"

#include "Settings/Licensing/LicensesView.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoCore/App/LicensesController.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace tarvo {

QString LicensesWindow::title(const std::vector<App>& apps, const Uuid& serverAppId) {
    for (const App& app : apps)
        if (app.id() == serverAppId)
            return QString::fromStdString(app.name()) + " Licenses";
    return "Licenses";
}

LicensesWindow::LicensesWindow(std::shared_ptr<AppController> appController, Uuid serverAppId,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), appController_(std::move(appController)), appID_(serverAppId) {
    setObjectName("licensesWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(820, 520);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.18f, 0.18f, 0.18f));
    palette.setColor(QPalette::Base, QColor::fromRgbF(0.18f, 0.18f, 0.18f));
    setPalette(palette);

    controller_ = std::make_shared<LicensesController>(appController_->services().apiClient, appID_);
    // Every completion is delivered, so that the calls waiting behind a running one are made
    // after the window has closed.
    model_ = std::make_shared<LicensesViewModel>(
        controller_, detachedRunner(), [] { return std::chrono::system_clock::now(); }, finishingRunner());
    view_ = new LicensesView(model_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    AppState& state = appController_->appState();
    setWindowTitle(title(state.apps(), appID_));
    // The title follows the list, for example an app renamed on the service.
    appsChanged_ = state.didChange.connect([this, &state](AppState::Property property) {
        if (property == AppState::Property::apps)
            setWindowTitle(title(state.apps(), appID_));
    });
}

LicensesWindow::~LicensesWindow() {
    // The view goes before the model it draws; a call still running only goes on to the next.
    delete view_;
}

void LicensesWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        active_ = isActiveWindow();
        model_->load();
    }
}

bool LicensesWindow::event(QEvent* event) {
    // A box of this window's own (a revoke's confirmation, an alert) blocks it while open and takes
    // the activation, and gives it back, or leaves nothing active without a window manager, as it
    // closes. The user has not been anywhere: the list is not read again, so a confirmed revoke
    // does not wait behind the reads. The activation changes of the box's coming and going may
    // arrive before or after it blocks and unblocks the window, or not at all.
    if (event->type() == QEvent::WindowBlocked) {
        blocked_ = true;
        active_ = true;
    } else if (event->type() == QEvent::WindowUnblocked) {
        blocked_ = false;
        boxClosed_ = true;
    }
    return QWidget::event(event);
}

void LicensesWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !shown_ || blocked_)
        return;
    const bool active = isActiveWindow();
    // The activation changes of a box that has gone may still be on their way: they end once
    // the window is active again.
    if (boxClosed_) {
        boxClosed_ = !active;
        return;
    }
    // Read again whenever the window becomes active or stops being active, and only then.
    if (active != active_) {
        active_ = active;
        model_->load();
    }
}

} // namespace tarvo
