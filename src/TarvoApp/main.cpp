#include "TarvoApp/Account/AccountMenu.hpp"
#include "TarvoApp/Content/ContentView.hpp"
#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoApp/MainWindow.hpp"

#include "BuildConfig.hpp"
#include "TarvoUI/Kit/Appearance.hpp"

#include <QApplication>
#include <QMenuBar>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT end the event loop the ordinary way, so windows close and state is kept.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarvo");
    QApplication::setOrganizationDomain("com.ferrowind");
    QApplication::setApplicationVersion(tarvo::build::version);
    tarvo::applyDarkAppearance(app);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char byte;
            [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
            QApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

    tarvo::QtDispatcher dispatcher;
    auto controller = std::make_shared<tarvo::AppController>(tarvo::AppServices::standard(), dispatcher);
    tarvo::MainWindow window;
    window.setCentralWidget(new tarvo::ContentView(controller, {}));
    tarvo::AccountMenuModel account(controller->services().authController, controller->appState(), [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    });
    window.menuBar()->addMenu(new tarvo::AccountMenu(account, &window));
    window.show();
    return QApplication::exec();
}
