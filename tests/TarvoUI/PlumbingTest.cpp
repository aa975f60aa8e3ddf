/*
 * Checks the small helpers that tie background work to the UI thread, then the window, symbol and
 * address helpers. In the asynchronous tests a worker finishes first and its answer then waits as
 * a posted event, so nothing is delivered until the test runs the event loop. That gap is used on
 * purpose: the tests cancel, destroy the receiver or look at the state in between. The
 * QApplication is shared by the whole process, so a test should leave no running work or open
 * windows behind for the next one.
 */
#include "UiTestSupport.hpp"

#include "Platform/Signal.hpp"
#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/Support/Resources.hpp"
#include "TarvoUI/Support/SignalBridge.hpp"
#include "TarvoUI/Support/Symbols.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"
#include "TarvoUI/Support/WindowRouter.hpp"

#include <QFile>
#include <QWidget>
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// Lets every started task end and every delivery reach the UI thread.
void settle(QThreadPool& pool) {
    // The order matters: once the pool is idle, the results are already posted, and the event loop
    // can then deliver them. The other way round, a result posted after the loop ran would be
    // missed.
    pool.waitForDone();
    QCoreApplication::processEvents();
}

/// A view-like owner of a runner: what a window does with it.
struct Owner {
    TaskRunner runner;
    std::vector<int> delivered;
    std::vector<std::string> failures;
    explicit Owner(QThreadPool* pool) : runner(pool) {}
};

} // namespace

TEST(FinishBeforeQuit, QuitWaitsForHeldWorkAndWhatItsAnswerStartsButNotPastItsBound) {
    application();
    // A save whose answer starts the copy that waited behind it, as a settings page's does.
    std::atomic<int> stored = 0;
    FinishBeforeQuit::run(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stored = 1;
        },
        [&] { FinishBeforeQuit::run([&] { stored = 2; }); });
    // A revoke that waits behind a load, which quit drops: told of quit, it goes ahead.
    bool toldOfQuit = false;
    // Declared before it is assigned because the callback captures it by reference and resets it.
    // Without that reset the hold would stay pending and the first drain would run to its 30
    // seconds.
    std::shared_ptr<FinishBeforeQuit::Hold> behindALoad;
    behindALoad = FinishBeforeQuit::hold([&] {
        toldOfQuit = true;
        behindALoad.reset();
    });
    // The save and the hold make two. The copy is not counted yet, because it starts from the
    // save's answer and the save is still sleeping.
    EXPECT_EQ(FinishBeforeQuit::pending(), 2);
    EXPECT_TRUE(FinishBeforeQuit::drain(std::chrono::seconds(30)));
    // A value of 1 would mean that drain stopped after the save and did not wait for the copy its
    // answer started.
    EXPECT_EQ(stored, 2);
    EXPECT_TRUE(toldOfQuit);
    EXPECT_EQ(FinishBeforeQuit::pending(), 0);

    // Work that never ends (a keychain that does not answer) holds quit only until the bound.
    std::promise<void> release;
    // A shared future can be copied, so the lambda that captures it can be copied too; a plain
    // future would make it move-only.
    std::shared_future<void> released = release.get_future().share();
    FinishBeforeQuit::run([released] { released.wait(); });
    EXPECT_FALSE(FinishBeforeQuit::drain(std::chrono::milliseconds(100)));
    // The work is still pending after the drain that gave up. Releasing it and draining again
    // shows that it is still tracked, and leaves none of it for the next test.
    release.set_value();
    EXPECT_TRUE(FinishBeforeQuit::drain(std::chrono::seconds(30)));
}

TEST(TaskRunner, DeliversOnTheUiThreadOnlyTheLatestResult) {
    application();
    QThreadPool pool;
    Owner owner(&pool);
    const auto ui = std::this_thread::get_id();
    std::thread::id deliveredOn;
    // The sleep keeps this task unfinished while the second one is started, so its answer is out
    // of date by the time it exists.
    owner.runner.run<int>(
        [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return 1;
        },
        [&](int value) { owner.delivered.push_back(value); });
    owner.runner.run<int>([] { return 2; },
                          [&](int value) {
                              deliveredOn = std::this_thread::get_id();
                              owner.delivered.push_back(value);
                          });
    // This holds even if the second task has already returned, since its result is not delivered
    // before settle runs the event loop.
    EXPECT_TRUE(owner.runner.busy());
    settle(pool);
    EXPECT_EQ(owner.delivered, std::vector<int>{2}); // the slow, superseded answer never arrives
    EXPECT_EQ(deliveredOn, ui);
    EXPECT_FALSE(owner.runner.busy());

    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void, not int.
    owner.runner.run<int>([]() -> int { throw std::runtime_error("offline"); }, [&](int) { ADD_FAILURE(); },
                          [&](std::exception_ptr error) {
                              try {
                                  std::rethrow_exception(error);
                              } catch (const std::exception& failure) {
                                  owner.failures.push_back(failure.what());
                              }
                          });
    settle(pool);
    EXPECT_EQ(owner.failures, std::vector<std::string>{"offline"});

    owner.runner.run<int>([] { return 3; }, [&](int value) { owner.delivered.push_back(value); });
    // No events are processed between run and cancel, so even a task that has already finished has
    // its answer undelivered here. The list therefore stays at {2}.
    owner.runner.cancel();
    settle(pool);
    EXPECT_EQ(owner.delivered, std::vector<int>{2});
}

TEST(TaskRunner, NeverDeliversToAReceiverThatIsGone) {
    application();
    QThreadPool pool;
    auto owner = std::make_unique<Owner>(&pool);
    // Lives on the heap apart from the owner, so it can still be read once the owner is gone. It
    // is deleted after settle, when no callback is left to write to it.
    bool* flag = new bool(false);
    owner->runner.run<int>(
        [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return 7;
        },
        [&owner, flag](int value) {
            // Under ASan this would read freed memory if it ran after the owner went.
            owner->delivered.push_back(value);
            *flag = true;
        });
    owner.reset(); // the window closes while its request runs
    // Waits out the 150 ms task, so the flag is checked after the point where a delivery would
    // have come.
    settle(pool);
    EXPECT_FALSE(*flag);
    delete flag;
}

TEST(WindowRouter, OpensOneWindowPerValueAndRaisesTheOpenOne) {
    application();
    WindowRouter router;
    int made = 0;
    // The counter shows whether the router built a window or reused one. Deleting on close is what
    // lets the test see the router forget a closed window.
    auto make = [&] {
        ++made;
        auto* window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    };
    QWidget* first = router.open("licenses", "APP-1", make);
    EXPECT_EQ(router.open("licenses", "APP-1", make), first);
    QWidget* other = router.open("licenses", "APP-2", make);
    EXPECT_NE(other, first);
    EXPECT_NE(router.open("release", "APP-1", make), first);
    // One each for licenses APP-1, licenses APP-2 and release APP-1; the repeated request for the
    // first adds none.
    EXPECT_EQ(made, 3);

    first->close(); // deletes itself
    // Closing only schedules the deletion, and processEvents does not carry out deferred deletes
    // at this level, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(router.find("licenses", "APP-1"), nullptr);
    EXPECT_NE(router.open("licenses", "APP-1", make), nullptr);
    EXPECT_EQ(made, 4);
    // topLevelWidgets returns a list of its own, so deleting windows while walking it does not
    // disturb the loop.
    for (QWidget* window : QApplication::topLevelWidgets())
        delete window;
}

TEST(SignalBridge, FollowsACoreSignalOnlyWhileTheViewExists) {
    application();
    Signal<int> changed;
    std::vector<int> seen;
    auto* view = new QObject;
    followSignal(changed, view, [&](int value) { seen.push_back(value); });
    changed.emit(1);
    delete view;
    changed.emit(2);
    EXPECT_EQ(seen, std::vector<int>{1});
}

TEST(Symbols, EverySymbolHasAThemeNameAndADrawingOfOurOwn) {
    application();
    for (const QString& name : Symbols::knownNames()) {
        EXPECT_FALSE(Symbols::themeName(name).isEmpty()) << name.toStdString();
        EXPECT_TRUE(QFile::exists(Symbols::fallbackPath(name))) << name.toStdString();
        // A QIcon can be non-null and still have no usable image, so the check renders one.
        EXPECT_FALSE(Symbols::icon(name).pixmap(16, 16).isNull()) << name.toStdString();
    }
    EXPECT_TRUE(Symbols::icon("no.such.symbol").isNull());
    for (const QIcon& image :
         {Resources::heart(), Resources::markdown(), Resources::customCheckmarkSealRectangleStack(),
          Resources::customCheckmarkSealBadgePlus()})
        EXPECT_FALSE(image.pixmap(24, 24).isNull());
}

TEST(UrlOpener, OpensOnlyWebAddresses) {
    // Replaces the step that hands an address over, so the test sees what passes the check in open
    // without starting a browser.
    struct Recording : UrlOpener {
        std::vector<QUrl> opened;
        bool openWebAddress(const QUrl& url) override {
            opened.push_back(url);
            return true;
        }
    } opener;
    const std::pair<const char*, bool> cases[] = {
        {"https://tarvo.example/help", true},
        {"HTTP://localhost:8080/x", true},
        {"file:///etc/passwd", false},
        {"tarvo:///post-archive", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"relative/path", false},
    };
    for (const auto& [text, allowed] : cases)
        EXPECT_EQ(opener.open(QUrl(text)), allowed) << text;
    // One entry for each allowed row. A refused address that was handed over all the same would
    // raise the count, even if open returned false.
    EXPECT_EQ(opener.opened.size(), 2u);
}

TEST(SignalBridge, AnEmissionFromAWorkerReachesTheViewOnTheUiThread) {
    application();
    Signal<int> changed;
    std::vector<std::pair<int, std::thread::id>> seen;
    auto view = std::make_unique<QObject>();
    followSignal(changed, view.get(),
                 [&](int value) { seen.emplace_back(value, std::this_thread::get_id()); });
    std::thread worker([&] { changed.emit(5); });
    worker.join();
    EXPECT_TRUE(seen.empty()); // posted, not run on the worker
    QCoreApplication::processEvents();
    // An assertion that stops the test, because the next line reads the first element.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, std::this_thread::get_id());

    // Here the call is already posted when its receiver goes, unlike the earlier test, where the
    // view is deleted before the emission.
    std::thread late([&] { changed.emit(6); });
    late.join();
    view.reset(); // gone before the posted call runs
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 1u);
}
