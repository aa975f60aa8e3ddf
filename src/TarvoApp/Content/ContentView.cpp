/*
 * Fills the window with the view for the current sign-in state and lays the drop overlay, the
 * error alert and the password dialog over it. Signals from model_ swap the view or toggle the
 * overlay, while AppState changes open and close the alert and the dialog. Closing either of those
 * writes back to AppState, so the state does not go on asking for something the user has
 * dismissed. Dropped and chosen files go to model_ as local paths.
 */
#include "TarvoApp/Content/ContentView.hpp"

#include "TarvoApp/Account/AuthView.hpp"
#include "TarvoApp/Content/ReleaseFileDialog.hpp"
#include "TarvoApp/MainView/MainView.hpp"
#include "TarvoCore/App/AnalyticsController.hpp"
#include "TarvoCore/App/LicensingController.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>

namespace tarvo {

ContentView::ContentView(std::shared_ptr<AppController> appController, ContentViewModel::Windows windows,
                         QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<ContentViewModel>(std::move(appController), std::move(windows))),
      layout_(new QVBoxLayout(this)), errorAlert_(new ErrorAlert(this)) {
    setObjectName("contentView");
    layout_->setContentsMargins(0, 0, 0, 0);
    auto* dropText = new QLabel("Drop your app bundle (.app, .dmg or .zip) here to release it.");
    dropText->setAlignment(Qt::AlignCenter);
    QFont dropFont = dropText->font();
    dropFont.setPointSizeF(dropFont.pointSizeF() * 1.25);
    dropText->setFont(dropFont);
    dropOverlay_ = highBackground(dropText);
    dropOverlay_->setParent(this);
    dropOverlay_->setObjectName("dropOverlay");
    dropOverlay_->hide();
    connect(model_.get(), &ContentViewModel::draggingChanged, this, [this] {
        // The overlay is in no layout, so it is sized by hand here and in resizeEvent. It is
        // raised each time because showContent may have added a newer view above it.
        dropOverlay_->setGeometry(rect());
        dropOverlay_->setVisible(model_->isDragging());
        dropOverlay_->raise();
    });
    connect(model_.get(), &ContentViewModel::signedInChanged, this, &ContentView::showContent);

    AppState& state = model_->appController().appState();
    changePassword_ =
        std::make_unique<ChangePasswordModel>(model_->appController().services().authController, state);
    errorConnection_ = state.didChange.connect([this](AppState::Property property) {
        if (property == AppState::Property::error)
            showError();
        else if (property == AppState::Property::isChangePasswordAlertPresented)
            showChangePassword();
    });
    // However the alert closes, the application's error is emptied with it.
    connect(errorAlert_, &ErrorAlert::changed, this, [this] {
        // The test on error() leaves an already empty error alone, as when showError dismissed the
        // alert because the error had been cleared elsewhere.
        if (!errorAlert_->isPresented() && model_->appController().appState().error())
            model_->appController().appState().setError(nullptr);
    });
    // A window of the application coming to the front refreshes the signed-in user.
    qApp->installEventFilter(this);
    // The connections above report later changes only, so the sign-in state and an error that is
    // already set are shown by direct calls.
    showContent();
    showError();
}

ContentView::~ContentView() { qApp->removeEventFilter(this); }

AuthView* ContentView::authView() const { return dynamic_cast<AuthView*>(content_.data()); }

MainView* ContentView::mainView() const { return dynamic_cast<MainView*>(content_.data()); }

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->refreshUser();
    showChangePassword(); // asked for from the menu while the window was closed
}

// Installed on the application, this sees the events of its other objects too. The widget test
// makes the cast valid, and isWindow is needed because Qt passes WindowActivate on to child
// widgets, which would refresh the user many times for one activation. The event is not consumed.
bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow())
        model_->refreshUser();
    return QWidget::eventFilter(watched, event);
}

void ContentView::showContent() {
    // Deletion waits for the event loop, so a handler of the old view that is still running when
    // the sign-in state changes can finish.
    if (content_)
        content_->deleteLater();
    AppController& controller = model_->appController();
    const AppServices& services = controller.services();
    QWidget* content;
    if (!model_->isSignedIn()) {
        // A new form each time: after signing out it starts again empty, in sign-in mode.
        content = new AuthView(services.authController);
    } else {
        // The factories can run long after this method has returned, so they capture shared
        // pointers by value and not the local references.
        std::shared_ptr<APIClient> client = services.apiClient;
        std::shared_ptr<AppController> delegate(model_->appControllerHandle());
        content = new MainView(MainViewModel::Inputs{
            .appState = controller.appState(),
            .analyticsControllerFactory =
                [client](const Uuid& appID) -> std::shared_ptr<AnalyticsControllerProtocol> {
                return std::make_shared<AnalyticsController>(client, appID);
            },
            .licensingControllerFactory = [client, storage = services.storageController](const Uuid& appID)
                -> std::shared_ptr<LicensingControllerProtocol> {
                return std::make_shared<LicensingController>(client, appID, storage);
            },
            .storageController = services.storageController,
            .keyChain = services.keyChain,
            .delegate = delegate,
            .onNewRelease = [this] { showReleaseDialog(); },
            .openWindow = model_->windows().openWindow});
    }
    // Drops and the release dialog exist only while somebody is signed in.
    setAcceptDrops(model_->isSignedIn());
    content_ = content;
    layout_->addWidget(content);
    // A child added to a widget that is already visible starts hidden.
    content->show();
}

namespace {

// Keeps the order of the URLs and skips those that are not local files, so a dragged web link
// alone gives an empty list, as does null data.
std::vector<std::filesystem::path> localFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

} // namespace

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    // One matching file is enough: a drag of notes.txt and App.zip is accepted, and dropEvent then
    // passes on both. A refused drag never shows the overlay.
    if (!model_->isSignedIn() || !ContentViewModel::acceptsDrop(localFiles(event->mimeData())))
        return;
    event->acceptProposedAction();
    model_->setDragging(true);
}

void ContentView::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    model_->setDragging(false);
}

void ContentView::dropEvent(QDropEvent* event) {
    // Copied out now because the event is gone when the queued call runs. Qt discards that call if
    // this widget is destroyed first.
    std::vector<std::filesystem::path> files = localFiles(event->mimeData());
    event->acceptProposedAction();
    // Accepted at once; the controller reads, imports and reports failures on its own.
    QMetaObject::invokeMethod(
        this, [this, files] { model_->drop(files); }, Qt::QueuedConnection);
    // Qt sends no leave event after a drop, so the overlay is hidden here. The later
    // setDragging(false) in the model's drop then changes nothing.
    model_->setDragging(false);
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    dropOverlay_->setGeometry(rect());
}

// open returns at once: the chosen file arrives later through the callback, and the dialog deletes
// itself when closed.
void ContentView::showReleaseDialog() {
    auto* dialog = new ReleaseFileDialog(
        window(), [this](const std::filesystem::path& file) { model_->releaseFile(file); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Brings the dialog into line with the flag in AppState. It can be called repeatedly, from the
// state's changes and from showEvent.
void ContentView::showChangePassword() {
    AppState& state = model_->appController().appState();
    if (!state.isChangePasswordAlertPresented()) {
        if (changePasswordDialog_)
            changePasswordDialog_->close();
        return;
    }
    // At most one dialog is open. While this widget is hidden the flag stays set, and showEvent
    // calls again to act on it.
    if (changePasswordDialog_ || !isVisible())
        return;
    auto* dialog = new ChangePasswordDialog(*changePassword_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Runs for acceptance and cancellation alike. A flag left set would open the dialog again at
    // the next showEvent.
    connect(dialog, &QDialog::finished, this,
            [this] { model_->appController().appState().setChangePasswordAlertPresented(false); });
    changePasswordDialog_ = dialog;
    dialog->open();
}

// The isPresented test avoids a second dismissal when the alert's own closing is what emptied the
// error.
void ContentView::showError() {
    const std::exception_ptr& error = model_->appController().appState().error();
    if (error)
        errorAlert_->present(error);
    else if (errorAlert_->isPresented())
        errorAlert_->dismiss();
}

} // namespace tarvo
