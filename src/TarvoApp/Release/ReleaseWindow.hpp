#pragma once

// The "release" window: for one release context it builds the app's publishing pipeline (the
// signing key, the uploader for the app's hosting, the publisher and the release controller) and
// shows the release screen. "Done" closes it, reloads the app and shows the new release in the
// main window. A context that cannot make a pipeline is reported in the main window and the
// window closes at once.

#include "Models/ReleaseContext.hpp"
#include "Platform/Error.hpp"
#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoCore/Services/ReleaseController/ReleaseController.hpp"

#include <QWidget>

#include <functional>
#include <memory>

namespace tarvo {

class ReleaseScreen;

/// A self-hosted app's context without its bucket's access key.
class MissingS3CredentialsError : public Error {
public:
    MissingS3CredentialsError() : Error("Missing S3 configuration or credentials") {}
};

/// Key → uploader (the service's for a service-hosted app; the app's bucket, with the cache-buster,
/// for a self-hosted one) → publisher → controller. Throws Ed25519Error for key data of the wrong
/// length and MissingS3CredentialsError. `lockWait` is told on the UI thread when the upload waits
/// for another release or edit of the app's appcast, and when it goes on.
std::shared_ptr<ReleaseController> makeReleaseController(const ReleaseContext& context,
                                                         std::shared_ptr<APIClient> apiClient,
                                                         Dispatcher& dispatcher,
                                                         std::function<void(bool waiting)> lockWait = {});

class ReleaseWindow : public QWidget {
public:
    ReleaseWindow(std::shared_ptr<AppController> appController, ReleaseContext context,
                  QWidget* parent = nullptr);
    ~ReleaseWindow() override;

    /// The screen; null when the context could not make a pipeline.
    ReleaseScreen* screen() const { return screen_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::shared_ptr<AppController> appController_;
    ReleaseScreen* screen_ = nullptr;
};

} // namespace tarvo
