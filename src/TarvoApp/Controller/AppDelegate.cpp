/*
 * Turns each activation of the application into a queued refresh, and the first file handed in
 * from outside into a file URL for the controller's import route.
 */
#include "TarvoApp/Controller/AppDelegate.hpp"

#include "Platform/Url.hpp"

#include <QGuiApplication>

namespace tarvo {

AppDelegate::AppDelegate(AppController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
    // The cast gives null without a GUI application object, and activations are then not followed,
    // so that object must exist first.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        applicationDidBecomeActive();
                });
}

void AppDelegate::applicationDidBecomeActive() {
    controller_.refresh([](std::exception_ptr) {});
}

void ServicesProvider::openFiles(const std::vector<std::filesystem::path>& files) {
    if (files.empty())
        return;
    // Made absolute first, because a relative path only has meaning against the current working
    // directory.
    controller_.handleURL(Url::fromFilePath(std::filesystem::absolute(files.front()).string()).text());
}

} // namespace tarvo
