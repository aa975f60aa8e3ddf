#include "TarvoApp/Licenses/LicensesWindow.hpp"
#include "TarvoApp/Release/ReleaseWindow.hpp"
#include "TarvoApp/Shell/QuitOnSignal.hpp"
#include "TarvoApp/Shell/SingleInstance.hpp"
#include "TarvoApp/Shell/TarvoShell.hpp"

#include "BuildConfig.hpp"
#include "Platform/CurlHttpClient.hpp"
#include "TarvoUI/Kit/Appearance.hpp"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

// A stand-in for the onboarding window until it is wired in here.
QWidget* placeholder(const QString& title, const QString& text, QSize size) {
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    (new QVBoxLayout(window))->addWidget(label);
    if (size.isValid())
        window->resize(size);
    return window;
}

tarvo::ShellWindows windows() {
    using namespace tarvo;
    return {
        .release = [](std::shared_ptr<AppController> controller, const ReleaseContext& context) -> QWidget* {
            return new ReleaseWindow(std::move(controller), context);
        },
        .licenses = [](std::shared_ptr<AppController> controller, const Uuid& id) -> QWidget* {
            return new LicensesWindow(std::move(controller), id);
        },
        .onboarding = [](std::shared_ptr<AppController>,
                         const std::optional<BundleInfo>& bundle) -> QWidget* {
            QWidget* window = placeholder(
                {}, bundle ? "Set up " + QString::fromStdString(bundle->name) : QString("Set up a new app"),
                {600, 420});
            window->setObjectName("onboarding");
            return window;
        }};
}

} // namespace

int main(int argc, char** argv) {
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

    tarvo::applyDarkAppearance(app);
    tarvo::quitOnSignals(app);
    tarvo::TarvoShell shell({.services = tarvo::AppServices::standard(),
                             .windows = windows(),
                             .http = std::make_shared<tarvo::CurlHttpClient>()});
    QObject::connect(&instance, &tarvo::SingleInstance::received, &shell,
                     [&shell](const QStringList& handed) {
                         shell.showMainWindow();
                         shell.handleURLs(handed);
                     });
    shell.showMainWindow();
    shell.handleURLs(urls);
    const int status = QApplication::exec();
    // Work still queued is dropped; work already running gets a moment to end before the
    // application it reports to goes away.
    QThreadPool::globalInstance()->clear();
    QThreadPool::globalInstance()->waitForDone(3000);
    return status;
}
