// TarvoGallery [folder]: writes a PNG of every screen of the desktop application, with fixture
// state, into the folder (default "gallery"). Runs without a display on the offscreen platform.
// TarvoGallery --audit: instead of drawing, lists each control of every screen that a screen
// reader could not name ("<screen>: <object path>") and ends with 1 if there is any.
// TarvoGallery --focus: lists each Tab stop of every screen whose focus changes too few pixels
// to be seen ("<screen>: <object path>: <pixels>") and ends with 1 if there is any.

#include "AccessibilityAudit.hpp"
#include "FocusAudit.hpp"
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

namespace {

const char* const usage = "usage: TarvoGallery [folder | --audit | --focus | --help]\n"
                          "  folder   write a PNG of every screen there (default: gallery)\n"
                          "  --audit  list the controls a screen reader could not name\n"
                          "  --focus  list the Tab stops whose focus cannot be seen\n";

/// Prints what `check` finds on each screen ("<screen>: <what>"); ends with 1 if it finds anything
/// or a screen could not be shown.
int listFaults(const std::vector<tarvo::gallery::Screen>& screens, QStringList (*check)(QWidget*)) {
    int found = 0;
    const int unshown = tarvo::gallery::visit(screens, [&found, check](const auto& screen, QWidget* shown) {
        for (const QString& fault : check(shown)) {
            std::printf("%s: %s\n", qPrintable(screen.name), qPrintable(fault));
            ++found;
        }
        return true;
    });
    return unshown == 0 && found == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const QString argument = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("gallery");
    if (argument == "--help" || argument == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    // Any other option is a mistake, not the name of a folder to write into.
    if (argc > 2 || (argument.startsWith('-') && argument != "--audit" && argument != "--focus")) {
        std::fputs(usage, stderr);
        return 64;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    tarvo::applyDarkAppearance(app);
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
    if (argument == "--audit")
        return listFaults(screens, tarvo::gallery::unnamedControls);
    if (argument == "--focus")
        return listFaults(screens, tarvo::gallery::unseenFocus);
    return tarvo::gallery::render(screens, argument) == 0 ? 0 : 1;
}
