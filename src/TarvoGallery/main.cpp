// TarvoGallery [folder]: writes a PNG of every screen of the desktop application, with fixture
// state, into the folder (default "gallery"). Runs without a display on the offscreen platform.
// TarvoGallery --audit: instead of drawing, lists each control of every screen that a screen
// reader could not name ("<screen>: <object path>") and ends with 1 if there is any.

#include "AccessibilityAudit.hpp"
#include "Gallery.hpp"

#include "TarvoUI/Kit/Appearance.hpp"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace tarvo::gallery {
/// The release window in its four states and the release page.
std::vector<Screen> releaseScreens();
/// The per-app settings pages and the hosting choice, for a service-hosted and a self-hosted app.
std::vector<Screen> appSettingsScreens();
/// Every page of the onboarding wizard.
std::vector<Screen> onboardingScreens();
} // namespace tarvo::gallery

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    tarvo::applyDarkAppearance(app);
    const QString argument = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("gallery");
    std::vector<tarvo::gallery::Screen> screens = tarvo::gallery::kitScreens();
    for (auto& screen : tarvo::gallery::mainWindowScreens())
        screens.push_back(std::move(screen));
    for (auto& screen : tarvo::gallery::accountScreens())
        screens.push_back(std::move(screen));
    for (auto& screen : tarvo::gallery::settingsScreens())
        screens.push_back(std::move(screen));
    for (auto& screen : tarvo::gallery::releaseScreens())
        screens.push_back(std::move(screen));
    for (auto& screen : tarvo::gallery::appSettingsScreens())
        screens.push_back(std::move(screen));
    for (auto& screen : tarvo::gallery::licensingScreens())
        screens.push_back(std::move(screen));
    for (auto& screen : tarvo::gallery::settingsPageScreens())
        screens.push_back(std::move(screen));
    for (auto& screen : tarvo::gallery::onboardingScreens())
        screens.push_back(std::move(screen));
    if (argument == "--audit") {
        int unnamed = 0;
        const int unshown = tarvo::gallery::visit(screens, [&unnamed](const auto& screen, QWidget* shown) {
            for (const QString& path : tarvo::gallery::unnamedControls(shown)) {
                std::printf("%s: %s\n", qPrintable(screen.name), qPrintable(path));
                ++unnamed;
            }
            return true;
        });
        return unshown == 0 && unnamed == 0 ? 0 : 1;
    }
    return tarvo::gallery::render(screens, argument) == 0 ? 0 : 1;
}
