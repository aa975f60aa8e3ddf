/*
 * Holds the settings lock from another thread while a change is sent down each of three routes,
 * and checks that a notice appears during the wait and goes away after it. Each round goes through
 * the same steps: take the lock, start the change, see the notice, release the lock, see the
 * change done. The UI thread must keep processing events throughout, since both the notice and the
 * completion calls depend on it.
 */
#include "UiTestSupport.hpp"

#include "Platform/FileLock.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/Support/SettingsLockWait.hpp"
#include "TarvoUI/Support/SettingsWrites.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QWidget>

#include <gmock/gmock.h>

#include <future>
#include <thread>

namespace tarvo {
namespace {

TEST(SettingsLockWait, EveryWorkerRoadShowsItsWaitForAnotherProgramsHoldOfTheSettingsUntilItGoesOn) {
    test::application();
    PreferencesSuite suite = *PreferencesSuite::named("com.example.SettingsLockWaitTest");
    std::filesystem::create_directories(suite.path().parent_path());
    // Keeps these writes off the UI thread, which has to stay free to run the events that show the
    // notice.
    test::SettingsWritesOnWorker onWorker;
    QWidget window;
    auto* notice = new SettingsLockWaitNotice(&window);
    // A child widget counts as visible only while its parent is shown, so without this the notice
    // could never pass the check.
    window.show();

    TaskRunner runner;
    using Road = std::function<void(std::function<void()> change, std::function<void()> done)>;
    const std::vector<std::pair<const char*, Road>> roads{
        {"the settings queue",
         [](auto change, auto done) {
             SettingsWrites::submit(change, [done](std::exception_ptr) { done(); });
         }},
        {"a task",
         [&runner](auto change, auto done) {
             runner.run<bool>(
                 [change] {
                     change();
                     return true;
                 },
                 [done](bool) { done(); }, [done](std::exception_ptr) { done(); });
         }},
        {"work quit waits for",
         [](auto change, auto done) {
             // Its callers catch what their work throws, as a change that gave up waiting would.
             FinishBeforeQuit::run(
                 [change] {
                     try {
                         change();
                     } catch (const std::exception&) {
                     }
                 },
                 done);
         }},
    };
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        // Another program's change of the settings, under way until the test lets it end.
        test::SettingsLockHolder other(suite);
        EXPECT_FALSE(notice->isVisible());

        bool done = false;
        road([suite, name = std::string(name)]() mutable { suite.setString("road", name); },
             [&] { done = true; });
        EXPECT_TRUE(test::processEventsUntil([&] { return notice->isVisible(); }, std::chrono::seconds(60)));
        EXPECT_EQ(notice->text(), "Waiting for another program to finish changing the Tarvo settings...");
        EXPECT_FALSE(done);

        // Joins the holder's thread, so the lock has been released by the time this returns.
        other.letGo();
        EXPECT_TRUE(test::processEventsUntil([&] { return done; }, std::chrono::seconds(60)));
        EXPECT_FALSE(notice->isVisible());
        // The completion call also runs when a change fails, so the stored value is the proof that
        // it went through. Each route writes its own name, so a value left by the previous one
        // cannot pass.
        EXPECT_EQ(suite.string("road"), name);
    }
}

} // namespace
} // namespace tarvo
