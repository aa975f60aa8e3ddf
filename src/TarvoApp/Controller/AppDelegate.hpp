#pragma once

// The application's own hooks: whenever the application becomes active, the app list is
// refreshed (a failure shows nothing; the next activation tries again), and files handed to the
// application from outside (the desktop's "open with", a second start) are imported as a build.

#include "TarvoApp/Controller/AppController.hpp"

#include <QObject>

#include <filesystem>
#include <vector>

namespace tarvo {

class AppDelegate : public QObject {
public:
    /// Follows the application's activation from now on.
    AppDelegate(AppController& controller, QObject* parent = nullptr);

    /// What an activation does: one refresh through the queue, its error dropped.
    void applicationDidBecomeActive();

private:
    AppController& controller_;
};

/// Files sent to the application: the first one is imported and routed like a dropped build;
/// the others are ignored. A file that is no build ends in the "Error" alert.
class ServicesProvider {
public:
    explicit ServicesProvider(AppController& controller) : controller_(controller) {}
    void openFiles(const std::vector<std::filesystem::path>& files);

private:
    AppController& controller_;
};

} // namespace tarvo
