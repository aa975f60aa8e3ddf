/*
 * Drives the settings window and the command line tool page as a user would, from creating an API
 * key and flipping a switch to installing the tool. Results that arrive later are awaited by
 * turning the event loop, and the sheets are looked up among the application's top-level windows
 * by object name. What a switch stored is read back through a second model on the same preferences
 * suite. The command line page works entirely inside a temporary folder.
 */
#include "Platform/FileLock.hpp"
#include "Settings/APIKeys/APIKeyTokenSheet.hpp"
#include "Settings/APIKeys/APIKeysSettingsView.hpp"
#include "Settings/APIKeys/CreateAPIKeySheet.hpp"
#include "Settings/CommandLine/CommandLineToolView.hpp"
#include "Settings/TarvoSettingsView.hpp"
#include "TarvoCore/App/APIKeysController.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/SettingsWrites.hpp"

#include "TarvoCore/ControllerTestSupport.hpp"
#include "TarvoUI/UiTestSupport.hpp"
#include "support/TempDir.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <future>
#include <thread>

#include <gmock/gmock.h>

namespace tarvo {
namespace {

/// Lets the event loop run until `done` holds (or ten seconds pass).
template <typename Condition> bool waitFor(Condition done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked again so that a timeout gives false, while a condition met in the very last turn still
    // counts.
    return done();
}

// Finds a shown sheet, which is a window of its own, by object name. Gives null if none is visible
// yet or if the one found is not a T, so it can be polled with `waitFor`.
template <typename T> T* visible(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name && widget->isVisible())
            return dynamic_cast<T*>(widget);
    return nullptr;
}

TEST(TarvoSettingsView, CreatingAKeyShowsItsTokenOnceAndTheSwitchIsStored) {
    test::application();
    test::ServiceSession s;
    APIKeysController controller(s.client);
    PreferencesSuite suite = *PreferencesSuite::named("com.example.SettingsWindowTest");
    TarvoSettingsView window(controller, suite);
    window.resize(TarvoSettingsView::width, TarvoSettingsView::height);
    window.show();

    auto* table = window.findChild<QTableWidget*>("keyTable");
    auto* newKey = window.findChild<QAbstractButton*>("newKey");
    // The list of keys is loaded in the background; the button is examined and clicked only after
    // that.
    ASSERT_TRUE(waitFor([&] { return !controller.isLoading(); }));
    EXPECT_TRUE(newKey->isEnabled());

    newKey->click();
    CreateAPIKeySheet* sheet = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return (sheet = visible<CreateAPIKeySheet>("createAPIKeySheet")) != nullptr; }));
    auto* create = sheet->findChild<HeaderButton*>("create");
    EXPECT_FALSE(create->isEnabled());
    auto* name = sheet->findChild<QLineEdit*>("name");
    // The outer spaces must be trimmed, whereas the asterisks must show up as typed in both the
    // sheet and the table, not be taken as markup.
    name->setText(" Deploy *bot* ");
    // setText() does not raise textEdited, and without that signal the sheet would not learn of
    // the name.
    Q_EMIT name->textEdited(name->text());
    ASSERT_TRUE(create->isEnabled());
    create->click();

    APIKeyTokenSheet* token = nullptr;
    ASSERT_TRUE(waitFor([&] { return (token = visible<APIKeyTokenSheet>("apiKeyTokenSheet")) != nullptr; }));
    EXPECT_EQ(token->findChild<QLabel*>("keyName")->text(), "Deploy *bot*");
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), "Deploy *bot*");
    token->findChild<QAbstractButton*>("done")->click();
    ASSERT_TRUE(waitFor([&] { return !visible<APIKeyTokenSheet>("apiKeyTokenSheet"); }));
    // Once the sheet is closed the model must hold the key no longer, so that its token cannot be
    // shown a second time.
    EXPECT_FALSE(window.apiKeys()->model().revealedKey());

    auto* beta = window.findChild<Switch*>("betaChannel");
    EXPECT_FALSE(beta->isChecked());
    beta->click();
    // A new model on the same suite gives the stored value, not merely the state of the switch.
    EXPECT_TRUE(TarvoSettingsModel(suite).betaChannelEnabled());
}

TEST(TarvoSettingsView, ASwitchWaitingForAnotherProgramsHoldOfTheSettingsSaysSoUntilItIsStored) {
    test::application();
    test::ServiceSession s;
    APIKeysController controller(s.client);
    PreferencesSuite suite = *PreferencesSuite::named("com.example.SettingsWindowWaitTest");
    std::filesystem::create_directories(suite.path().parent_path());
    // The lock is released further down by this same thread. If the write ran here too, click()
    // would wait for a release that could never come.
    test::SettingsWritesOnWorker onWorker;
    TarvoSettingsView window(controller, suite);
    window.show();
    auto* notice = window.findChild<QLabel*>("settingsLockWaitNotice");
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisible());

    // Another program's change of the settings, under way until the test lets it end.
    test::SettingsLockHolder other(suite);
    window.findChild<Switch*>("betaChannel")->click();
    EXPECT_TRUE(test::processEventsUntil([&] { return notice->isVisible(); }, std::chrono::seconds(60)));
    EXPECT_EQ(notice->text(), "Waiting for another program to finish changing the Tarvo settings...");

    other.letGo();
    // Both are awaited because the last write may be over a moment before the notice is hidden.
    EXPECT_TRUE(test::processEventsUntil(
        [&] { return SettingsWrites::pending() == 0 && !notice->isVisible(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(TarvoSettingsModel(suite).betaChannelEnabled());
    test::drainBackgroundWork();
}

TEST(CommandLineToolView, InstallButtonLinksTheTool) {
    test::application();
    test::TempDir root("tarvo-cli-view");
    const auto executable = root.write("App/TarvoCLI", "#!/bin/sh\n");
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root / "bin");
    CommandLineToolModel::Seams seams;
    // Both paths lie in the temporary folder, so the test links and unlinks nothing in the real
    // system.
    seams.destination = seams.appManagedPath = root / "bin" / "tarvo";
    seams.bundledExecutable = [executable] { return std::optional<std::filesystem::path>(executable); };
    // The search folder and the home folder are in the temporary folder too, which keeps the
    // outcome independent of the machine's own setup.
    seams.environment = [&root] {
        return CLIInstallLocator::Environment{
            {(root / "bin").string()}, (root / "home").string(), std::nullopt};
    };
    // Refuses every privileged command, so installing has to succeed with ordinary rights in a
    // folder the test owns.
    seams.runPrivileged = [](const std::vector<std::string>&) { return false; };
    CommandLineToolView page(seams);
    page.show();
    auto* action = page.findChild<QAbstractButton*>("action");
    EXPECT_EQ(action->text(), "Install");
    // One button serves both ways. Its text must have changed by the time click() returns, as no
    // event loop runs in between.
    action->click();
    EXPECT_EQ(action->text(), "Uninstall");
    EXPECT_EQ(page.findChild<QLabel*>("path")->text().toStdString(), (root / "bin" / "tarvo").string());
    action->click();
    EXPECT_EQ(action->text(), "Install");
}

} // namespace
} // namespace tarvo
