/*
 * Builds the release screens of the gallery: the release window in several states, the release
 * page, and two alerts drawn without their owner. A window is a ReleaseScreen over a controller
 * whose state never changes, and the page is a ReleaseView over fixture releases. The list holds
 * lambdas, so a widget is made only when its entry is called. For an alert, the owning window or
 * page is built first, its model is asked to act, and the message box that opens is taken out
 * before the owner is deleted.
 */
#include "Gallery.hpp"

#include "TarvoApp/Release/ReleaseScreen.hpp"
#include "TarvoApp/Release/ReleaseView.hpp"

#include <QCoreApplication>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>

#include <memory>

namespace tarvo::gallery {

namespace {

/// A release controller frozen in one state: the gallery publishes nothing.
class StillReleaseController final : public ReleaseControlling {
public:
    StillReleaseController(App app, ReleaseState state) : app_(std::move(app)), state_(std::move(state)) {}

    const App& app() const override { return app_; }
    const ReleaseState& state() const override { return state_; }
    // The same text as sparklePublicEDKey in galleryBundle, so the app and the bundle agree on the
    // key; change both together.
    std::string publicKey() const override { return "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="; }
    const std::string& releaseNotes() const override { return notes_; }
    // The one setter that keeps its value, so edited notes are read back by releaseNotes(). The
    // others drop theirs, and their getters go on returning constants.
    void setReleaseNotes(std::string notes) override { notes_ = std::move(notes); }
    bool isBeta() const override { return true; }
    void setBeta(bool) override {}
    bool isPhasedRollout() const override { return false; }
    void setPhasedRollout(bool) override {}
    bool isCritical() const override { return false; }
    void setCritical(bool) override {}
    bool isPublished() const override { return true; }
    void setPublished(bool) override {}
    const std::exception_ptr& error() const override { return error_; }
    void setError(std::exception_ptr) override {}
    // Drops the completion callback without calling it, so a publish started from a screen neither
    // advances nor finishes.
    void publish(const ImportedBundle&, const std::optional<ReleaseSettings>&, PublishDone) override {}
    void retryUpload(Done) override {}
    void cancelUpload() override {}

private:
    App app_;
    ReleaseState state_;
    std::string notes_ = "- Faster start-up\n- **New** icon";
    std::exception_ptr error_;
};

// The random id keeps releases apart even when the build is the same: the two made with build 42
// in this file are different releases.
Release release(std::int64_t build, const char* version, std::int64_t size) {
    Release r = Release::mock();
    r.id = Uuid::random();
    r.bundleVersion = build;
    r.bundleVersionString = version;
    r.fileSize = size;
    return r;
}

// Every call draws new release ids, so releases taken from two calls cannot be matched by id.
App galleryApp() {
    ServerApp app = ServerApp::mock();
    app.name = "Lumen";
    app.bundleIdentifier = "com.example.lumen";
    // Leaves the app without an icon address, so there is none to load a picture from.
    app.iconURL.reset();
    app.releases = {release(41, "1.1", 12'000'000), release(40, "1.0", 11'500'000)};
    return App(app);
}

// Version 42 is one above the newest release of galleryApp (41), and the identifier is the same as
// the app's, so the bundle reads as its next release.
ImportedBundle galleryBundle() {
    return {
        ImportedBundle::App{BundleInfo{.url = Url::fromFilePath("/Applications/Lumen.app", true),
                                       .name = "Lumen",
                                       .identifier = "com.example.lumen",
                                       .minimumSystemVersion = "13.0",
                                       .version = 42,
                                       .versionString = "1.2",
                                       .sparklePublicEDKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=",
                                       .sparkleFeedURL = Url::parse("https://example.com/Appcast.xml")}}};
}

QWidget* releaseWindow(ReleaseState state, bool scrolled = false) {
    auto controller = std::make_shared<StillReleaseController>(galleryApp(), std::move(state));
    auto* screen = new ReleaseScreen(std::make_unique<ReleaseScreenModel>(
        controller, galleryBundle(), std::nullopt, nullptr,
        [](const ImportedBundle&, const PackageFormat&, const NotarizationPolicy&) {
            // A fixed answer that does not look at the bundle, so this assessment needs no app at
            // the fixture path.
            return NotarizationAssessment::notNotarized;
        }));
    screen->model().appear();
    // Work that appear() put on the global pool ends here; only then can processEvents() deliver
    // the results it queued. In the other order the widget could be returned before they arrive.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    if (scrolled) {
        // The lower half of the form: the information box and the option cards.
        auto* form = screen->findChild<QScrollArea*>("editingForm");
        form->widget()->adjustSize();
        // A scroll bar clamps its value to its range, so the range must be widened first. With a
        // form 700 high the value 330 stands; with one 300 high it would stop at 300.
        form->verticalScrollBar()->setRange(0, form->widget()->sizeHint().height());
        form->verticalScrollBar()->setValue(330);
    }
    return screen;
}

QWidget* releasePage() {
    Release shown = release(42, "1.2", 10'000'000);
    shown.channel = "nightly";
    // Fixed times instead of the current one, so they are the same on every run. The update lies
    // 500,000 seconds, a little under six days, after the creation.
    shown.createdAt = Release::Date(std::chrono::seconds(1'766'000'000));
    shown.updatedAt = Release::Date(std::chrono::seconds(1'766'500'000));
    std::vector<Release> releases = galleryApp().releases();
    // Copied in after the channel and dates are set, so the list entry equals the shown release,
    // id included. The list then holds builds 41, 40 and 42.
    releases.push_back(shown);
    // Neither callback passed here invokes the reply it receives, so a save or delete would never
    // report back.
    auto model = std::make_unique<ReleaseViewModel>(
        shown, releases,
        // A feed address as long as the service gives one, so the confirmation shows it whole.
        *Url::parse("https://appcast.tarvo.example/7c9e6679-7425-40de-944b-e07fc1f90ae7/appcast.xml"),
        [](const Release&, const Release&, MainViewDelegate::Reply<Release>, MainViewDelegate::LockWait) {},
        [](const Release&, MainViewDelegate::Done, MainViewDelegate::LockWait) {});
    model->setCritical(true); // an edit, so Save is enabled
    return new ReleaseView(std::move(model));
}

/// The alert that `present` opens on `owner`, taken out of it so that it is drawn alone; the
/// owner goes.
QWidget* alertOf(QWidget* owner, const char* objectName, const std::function<void()>& present) {
    // Must return while the alert is still open. The events processed next let an alert that is
    // opened through a queued call appear before it is searched for.
    present();
    QCoreApplication::processEvents();
    auto* box = owner->findChild<QMessageBox*>(objectName);
    // Otherwise closing the box would delete it while the caller still holds the pointer.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->hide();
    // Has to come before the owner is deleted, since Qt deletes children with their parent. The
    // flag is passed because setParent without flags would reset the window type.
    box->setParent(nullptr, Qt::Dialog);
    // Drawn alone, it blocks no window: it is the active one, as it is over its owner.
    box->setWindowModality(Qt::NonModal);
    delete owner;
    return box;
}

} // namespace

std::vector<Screen> releaseScreens() {
    // Captured by value below, because the lambda is called after this function has returned.
    Release published = release(42, "1.2", 10'000'000);
    return {
        {"release-window-idle", [] { return releaseWindow({ReleaseState::Idle{}}); }, 500, 500},
        {"release-window-idle-form", [] { return releaseWindow({ReleaseState::Idle{}}, true); }, 500, 500},
        {"release-window-publishing",
         [] { return releaseWindow({ReleaseState::Publishing{ReleaseStep::creatingDMG}}); }, 500, 500},
        {"release-window-publishing-lock-wait",
         [] {
             // The cast holds because releaseWindow returns nothing but a ReleaseScreen.
             auto* screen = static_cast<ReleaseScreen*>(
                 releaseWindow({ReleaseState::Publishing{ReleaseStep::uploading}}));
             // Set after releaseWindow has settled the screen, so a second round of events is
             // needed to bring the change to the widgets.
             screen->model().setWaitingForLock(true);
             QCoreApplication::processEvents();
             return screen;
         },
         500, 500},
        {"release-window-failed",
         [] {
             return releaseWindow(
                 {ReleaseState::UploadFailed{Url::fromFilePath("/tmp/Lumen.zip"), Uuid::random(), true}});
         },
         500, 500},
        {"release-window-published",
         [published] { return releaseWindow({ReleaseState::Published{published}}); }, 500, 500},
        {"release-page", [] { return releasePage(); }, 760, 760},
        {"release-window-notarization-warning",
         [] {
             auto* screen = static_cast<ReleaseScreen*>(releaseWindow({ReleaseState::Idle{}}));
             return alertOf(screen, "notarizationWarning", [screen] { screen->model().publishAction(); });
         }},
        {"release-page-save-confirmation",
         [] {
             auto* page = static_cast<ReleaseView*>(releasePage());
             return alertOf(page, "saveConfirmation", [page] { page->model().requestSave(); });
         }},
    };
}

} // namespace tarvo::gallery
