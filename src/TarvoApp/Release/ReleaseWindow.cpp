#include "TarvoApp/Release/ReleaseWindow.hpp"

#include "TarvoApp/MainView/MainViewModel.hpp"
#include "TarvoApp/Release/ReleaseScreen.hpp"
#include "TarvoCore/Services/ReleasePublisher/DefaultReleasePublisher.hpp"
#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"
#include "TarvoCore/Services/ReleaseUploader/TarvoReleaseUploader.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

#include <QCloseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace tarvo {

std::shared_ptr<ReleaseController> makeReleaseController(const ReleaseContext& context,
                                                         std::shared_ptr<APIClient> apiClient,
                                                         Dispatcher& dispatcher,
                                                         std::function<void(bool waiting)> lockWait) {
    PrivateKey key(context.privateKeyData().reveal());
    std::shared_ptr<ReleaseUploaderProtocol> uploader;
    if (const ServerApp* server = context.app().server()) {
        auto hosted = std::make_shared<TarvoReleaseUploader>(std::move(apiClient), *server);
        // The stored key signs the release: one that is not the app's on the service would make
        // every user's update fail its signature check.
        hosted->requireSigningKey(
            key.publicKey().rawRepresentation(),
            "Import the matching private key under Signing Key on the app's Sparkle page "
            "(get it with `tarvo export sparkle-key -b " +
                server->bundleIdentifier + "` on the machine that set the app up).");
        uploader = std::move(hosted);
    } else {
        const LocalApp& local = *context.app().local();
        if (!context.s3Credentials())
            throw MissingS3CredentialsError();
        auto storage = std::make_shared<S3AppcastStorage>(local.storage.s3, *context.s3Credentials());
        storage->setLockWaitNotice(dispatcher.relayToMainThread(std::move(lockWait)));
        uploader = std::make_shared<AppcastReleaseUploader>(context.app(), std::move(storage),
                                                            local.storage.publicBaseURL(), true);
    }
    auto publisher = std::make_shared<DefaultReleasePublisher>(std::move(uploader));
    return std::make_shared<ReleaseController>(std::move(publisher), std::move(key), context.app(),
                                               dispatcher);
}

ReleaseWindow::ReleaseWindow(std::shared_ptr<AppController> appController, ReleaseContext context,
                             QWidget* parent)
    : QWidget(parent), appController_(std::move(appController)) {
    setObjectName("release");
    setAttribute(Qt::WA_DeleteOnClose);
    // The title bar cannot be hidden here: it names the build, as the window's header does (an
    // empty title would show the application's name instead).
    setWindowTitle(QString::fromStdString(context.importedBundle().bundleInfo().name));
    resize(500, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    std::shared_ptr<ReleaseController> controller;
    std::optional<ReleaseSettings> settings;
    try {
        // Settings that cannot be read stop the release before anything is packaged: taken as
        // none, they would publish the build without its disk image and signature.
        settings = appController_->services().storageController->getReleaseSettings(
            context.importedBundle().bundleInfo().identifier);
        // The screen is made after the pipeline; a wait told once the window has gone is dropped.
        controller =
            makeReleaseController(context, appController_->services().apiClient, appController_->dispatcher(),
                                  [self = QPointer<ReleaseWindow>(this)](bool waiting) {
                                      if (self && self->screen_)
                                          self->screen_->model().setWaitingForLock(waiting);
                                  });
    } catch (...) {
        // Reported in the main window; this window goes as soon as it is up.
        appController_->appState().setError(std::current_exception());
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    auto onDone = [this, appController = appController_](const Release& release, const App& app) {
        close();
        // Not tied to the window: the main window shows the release once the app is reloaded,
        // or with the list it had when the reload fails.
        appController->reload(app, [appController, app, release](std::exception_ptr) {
            showPublishedRelease(appController->appState(), app, release);
        });
    };
    screen_ = new ReleaseScreen(std::make_unique<ReleaseScreenModel>(
        std::move(controller), context.importedBundle(), std::move(settings), std::move(onDone)));
    layout->addWidget(screen_);
    setMinimumWidth(500);
}

ReleaseWindow::~ReleaseWindow() = default;

void ReleaseWindow::closeEvent(QCloseEvent* event) {
    if (screen_)
        screen_->disappear();
    QWidget::closeEvent(event);
}

} // namespace tarvo
