#include "TarvoApp/Licenses/LicensesWindow.hpp"
#include "TarvoApp/OnboardingWindow/AppOnboardingWindow.hpp"
#include "TarvoApp/Release/ReleaseWindow.hpp"
#include "TarvoApp/Shell/QuitOnSignal.hpp"
#include "TarvoApp/Shell/SingleInstance.hpp"
#include "TarvoApp/Shell/TarvoShell.hpp"

#include "BuildConfig.hpp"
#include "Platform/CurlHttpClient.hpp"
#include "Platform/ProcessSecrets.hpp"
#include "TarvoCore/Services/AppRepository/PendingS3Credentials.hpp"
#include "TarvoCore/Services/EndOfProcess.hpp"
#include "TarvoUI/Kit/Appearance.hpp"
#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/Support/SettingsWrites.hpp"

#include <QApplication>
#include <QDir>
#include <QThreadPool>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

/// How long other work still running at quit may take before the process ends without it.
constexpr int quitGrace = 500; // ms
/// How long the saves and revokes already asked for may take at quit: a keychain or settings file
/// that answers late still gets them, one that does not answer cannot hold the process.
constexpr std::chrono::milliseconds savesGrace{5000};

tarvo::ShellWindows windows() {
    using namespace tarvo;
    return {
        .release = [](std::shared_ptr<AppController> controller, const ReleaseContext& context) -> QWidget* {
            return new ReleaseWindow(std::move(controller), context);
        },
        .licenses = [](std::shared_ptr<AppController> controller, const Uuid& id) -> QWidget* {
            return new LicensesWindow(std::move(controller), id);
        },
        .onboarding = [](std::shared_ptr<AppController> controller,
                         const std::optional<BundleInfo>& bundle) -> QWidget* {
            if (bundle)
                return new AppOnboardingWindow(std::move(controller), *bundle);
            return new AppOnboardingWindow(std::move(controller));
        }};
}

} // namespace

int main(int argc, char** argv) {
    tarvo::protectProcessSecrets();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarvo");
    QApplication::setOrganizationDomain("com.ferrowind");
    QApplication::setApplicationVersion(tarvo::build::version);
    QApplication::setDesktopFileName("com.ferrowind.Tarvo");

    // A second start hands its URLs and files to the running application and ends.
    tarvo::SingleInstance instance;
    const QStringList urls =
        tarvo::SingleInstance::urlsFromArguments(app.arguments().mid(1), QDir::currentPath());
    if (instance.sendToRunning(urls) || (!instance.listen() && instance.sendToRunning(urls)))
        return 0;

    // The UI thread never waits for the settings file's lock, which another program may hold.
    tarvo::SettingsWrites::useWorker();
    tarvo::applyDarkAppearance(app);
    tarvo::quitOnSignals(app);
    const tarvo::AppServices services = tarvo::AppServices::standard();
    // An S3 access key that a setup cut before its app was stored (the wizard's or the command
    // line's) goes; on a worker, as the keychain may not answer.
    QThreadPool::globalInstance()->start(
        [storage = services.storageController, keyChain = services.keyChain] {
            tarvo::PendingS3Credentials::settle(*storage, *keyChain);
        });
    tarvo::TarvoShell shell(
        {.services = services, .windows = windows(), .http = std::make_shared<tarvo::CurlHttpClient>()});
    QObject::connect(&instance, &tarvo::SingleInstance::received, &shell,
                     [&shell](const QStringList& handed) {
                         shell.showMainWindow();
                         shell.handleURLs(handed);
                     });
    shell.showMainWindow();
    shell.handleURLs(urls);
    const int status = QApplication::exec();
    // Quit ends the process in bounded time. The windows go and other work still queued is
    // dropped; the saves and revokes already asked for run to their end (with what waits behind
    // them), within their own bound. Whatever a worker is blocked in (a keychain that does not
    // answer, a stalled upload) cannot hold the process: past the bounds it ends without the
    // teardown, which would wait for the worker without end and destroy what it still reports to.
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    tarvo::FinishBeforeQuit::beginQuit();
    QThreadPool::globalInstance()->clear();
    const bool saved = tarvo::FinishBeforeQuit::drain(savesGrace);
    QThreadPool::globalInstance()->clear();
    const bool ended = saved && QThreadPool::globalInstance()->waitForDone(quitGrace);
    if (!ended) {
        // Without the teardown nothing else would detach an image or remove the temporary folder.
        tarvo::cleanUpBeforeTheProcessEnds(std::chrono::milliseconds(300));
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
