/*
 * Builds the pictures of the setup wizard, one for each step or notable state of a step. `step`
 * ties the parts together: its recipe creates a new controller with its own in-memory keychain,
 * moves it to the wanted step through the controller's own methods, and builds the screen on it.
 * Because the dispatcher runs background work inside the call, the controller has arrived before
 * the screen exists. Changes to the widgets follow in two places: `afterwards` runs before layout,
 * and `afterShown` once the screen is shown, which is where scrolling belongs.
 */
#include "Gallery.hpp"
#include "GalleryKeyChain.hpp"

#include "Ed25519/PrivateKey.hpp"
#include "KeyChain/KeychainError.hpp"
#include "Onboarding/InfoPlistStep.hpp"
#include "Onboarding/OnboardingScreen.hpp"
#include "TarvoApp/OnboardingWindow/AppOnboardingWindow.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

namespace tarvo::gallery {

namespace {

/// Runs the work and its outcome at once: the fixtures reach their step before they are drawn.
class ImmediateDispatcher final : public Dispatcher {
public:
    // Calls `done` exactly once, with a null pointer on success and the caught exception on
    // failure, so a failing step reaches the controller the same way as a finished one. Both run
    // on the calling thread, before this returns.
    void background(std::function<void()> work, std::function<void(std::exception_ptr)> done) override {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done(error);
    }
    void onMainThread(std::function<void()> task) override { task(); }
    // The returned function captures nothing, so it can still be called after the dispatcher is
    // gone.
    MainThreadPost mainThreadPost() override {
        return [](std::function<void()> task) { task(); };
    }
};

// An app that has not been set up for Sparkle yet: public key and feed address are absent. Name
// and identifier match those of `exampleApp`, so the steps before and after the app is created
// speak of the same one.
BundleInfo exampleBundle() {
    return BundleInfo{.url = Url::constant("file:///Applications/Example.app/"),
                      .name = "Example",
                      .identifier = "com.example.Example",
                      .minimumSystemVersion = "13.0",
                      .version = 42,
                      .versionString = "1.2.0",
                      .appIcon = std::nullopt,
                      .sparklePublicEDKey = std::nullopt,
                      .sparkleFeedURL = std::nullopt,
                      .sparkleEnableSystemProfiling = false};
}

// Used by the recipes that enter the wizard at a later step, where the controller expects an app
// that already exists. The icon is cleared, so no picture depends on one from the mock.
App exampleApp() {
    LocalApp app = LocalApp::mock();
    app.name = "Example";
    app.bundleIdentifier = "com.example.Example";
    app.iconURL = std::nullopt;
    return App(app);
}

/// A wizard that lives as long as the gallery, brought to its step by `arrange`.
OnboardingController& wizard(bool withBundle,
                             const std::function<void(OnboardingController&, GalleryKeyChain&)>& arrange) {
    // Both deques only grow, so the returned reference stays valid for the rest of the run, also
    // after the screen drawn from it has been deleted.
    static std::deque<std::unique_ptr<OnboardingController>> wizards;
    static std::deque<std::shared_ptr<GalleryKeyChain>> keyChains;
    // A keychain per wizard keeps the fixtures apart: a key put in for one screen is not found by
    // the next.
    auto keys = keyChains.emplace_back(std::make_shared<GalleryKeyChain>());
    // The client points at the local machine, so a step that did send a request would not address
    // a remote service.
    auto client = std::make_shared<APIClient>(Url::constant("http://127.0.0.1:9"), nullptr);
    auto& controller = *wizards.emplace_back(std::make_unique<OnboardingController>(
        client, keys, std::make_shared<MockStorageController>(),
        withBundle ? std::optional<BundleInfo>(exampleBundle()) : std::nullopt,
        std::make_shared<ImmediateDispatcher>()));
    // Runs last, on a fully built controller. It also gets the keychain, so a recipe can add items
    // before it makes the controller look for them.
    arrange(controller, *keys);
    return controller;
}

QWidget* screenOf(OnboardingController& controller) {
    // The lambda below captures this by value, because the views keep that lambda after this
    // function has returned.
    const CodesignIdentity identity{.hash = "3F2A9C",
                                    .name = "Developer ID Application: Example Ltd (ABCDE12345)",
                                    .teamID = "ABCDE12345"};
    OnboardingViews views = AppOnboardingWindow::standardViews(
        [identity] { return std::vector<CodesignIdentity>{identity}; },
        [](std::function<void()> work, std::function<void()> done) {
            work();
            done();
        },
        // The gallery reaches no bucket: every check answers at once.
        [](S3Configuration, S3Credentials, std::function<void(std::exception_ptr)> done) { done(nullptr); });
    return new OnboardingScreen(
        controller, [](const App&) {}, views);
}

// Creates the wizard inside the recipe and not here, so building the list of screens starts
// nothing. The functions are captured by value since the recipe runs after this call has ended.
// The order for a screen is `arrange`, building the widget, `afterwards`, layout and showing, then
// `afterShown`. "hosting", for instance, becomes "onboarding-hosting" and passes no functions, so
// it shows a wizard nobody has moved.
Screen step(
    const QString& name, bool withBundle,
    std::function<void(OnboardingController&, GalleryKeyChain&)> arrange = [](OnboardingController&,
                                                                              GalleryKeyChain&) {},
    std::function<void(QWidget*)> afterwards = {}, std::function<void(QWidget*)> afterShown = {}) {
    return {"onboarding-" + name,
            [withBundle, arrange, afterwards] {
                QWidget* screen = screenOf(wizard(withBundle, arrange));
                if (afterwards)
                    afterwards(screen);
                return screen;
            },
            480, 480, std::move(afterShown)};
}

/// Scrolls the wizard's page so that the widget named `name` sits `above` points below the top.
void scrollTo(QWidget* screen, const char* name, int above) {
    auto* scroll = screen->findChild<QScrollArea*>();
    // A page without a scroll area or without the named widget is left where it is.
    QWidget* target = screen->findChild<QWidget*>(name);
    if (!scroll || !target)
        return;
    // The position is taken relative to the scrolled content, so the current scroll offset does
    // not enter into it. A target 500 points down with `above` at 140 gives 360; the scroll bar
    // itself limits values outside its range. It needs a finished layout, so call it from
    // `afterShown`.
    scroll->verticalScrollBar()->setValue(target->mapTo(scroll->widget(), QPoint(0, 0)).y() - above);
}

/// The Sparkle step with an Info.plist chosen and the two settings written into it.
void applyToPlist(QWidget* screen) {
    // Static, so the folder and the file in it remain while the screen is drawn; the folder is
    // removed when the program ends.
    static QTemporaryDir folder;
    const std::filesystem::path plist = std::filesystem::path(folder.path().toStdString()) / "Info.plist";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file, so its full content is on disk before the step is told to use it below.
    std::ofstream(plist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>CFBundleName</key><string>Example</string></dict></plist>\n";
    auto* step = static_cast<InfoPlistStep*>(screen->findChild<QWidget*>("infoPlistStep"));
    // The file has to be chosen first, since `apply` works on the chosen one.
    step->model().choosePlist(plist);
    step->model().apply();
}

// Changes only the bucket in the controller's current configuration and writes it back, so the
// other values stay as they were. Callers select S3 hosting first. The outcome is ignored here;
// what the screen shows comes from the controller.
void createS3App(OnboardingController& controller) {
    S3Configuration configuration = controller.s3Configuration();
    configuration.bucket = "releases";
    controller.setS3Configuration(configuration);
    controller.createS3App([](std::exception_ptr) {});
}

} // namespace

std::vector<Screen> onboardingScreens() {
    // Made once and captured by value in the four "configure-sparkle" recipes, so their pictures
    // show the same key and the recipes do not depend on this local variable.
    const std::string publicKey = PrivateKey().publicKey().baseEncoding();
    return {
        step("hosting", true),
        step("register-select-app", false,
             [](OnboardingController& c, GalleryKeyChain&) { c.selectHosting(AppType::tarvo); }),
        step("register-app", true,
             [](OnboardingController& c, GalleryKeyChain&) { c.selectHosting(AppType::tarvo); }),
        step("s3", true, [](OnboardingController& c, GalleryKeyChain&) { c.selectHosting(AppType::s3); }),
        step("import-legacy-key", true,
             [](OnboardingController& c, GalleryKeyChain& keys) {
                 // Has to be in the keychain before `createS3App`, whose work runs at once. This
                 // line is the only difference from "backup-key" below, where the lookup of such a
                 // key throws "not found" and the wizard goes on to another step.
                 keys.legacy = SecretBytes(PrivateKey().rawRepresentation());
                 c.selectHosting(AppType::s3);
                 createS3App(c);
             }),
        step("backup-key", true,
             [](OnboardingController& c, GalleryKeyChain&) {
                 c.selectHosting(AppType::s3);
                 createS3App(c);
             }),
        step("configure-sparkle", true,
             [publicKey](OnboardingController& c, GalleryKeyChain&) {
                 // Enters the wizard directly after the key backup with a ready-made app, so this
                 // step needs neither hosting nor a keychain item.
                 c.confirmKeyBackup(exampleApp(), publicKey);
             }),
        step(
            "configure-sparkle-assistant", true,
            [publicKey](OnboardingController& c, GalleryKeyChain&) {
                c.confirmKeyBackup(exampleApp(), publicKey);
            },
            [](QWidget* screen) {
                // `click()` runs the button's handlers before it returns, so the other method is
                // already in place when the page is laid out.
                if (auto* assistant = screen->findChild<QAbstractButton*>("setupMethod.0"))
                    assistant->click();
            }),
        step(
            "configure-sparkle-applied", true,
            [publicKey](OnboardingController& c, GalleryKeyChain&) {
                c.confirmKeyBackup(exampleApp(), publicKey);
            },
            applyToPlist, [](QWidget* screen) { scrollTo(screen, "appliedLabel", 140); }),
        step(
            "configure-sparkle-updater", true,
            [publicKey](OnboardingController& c, GalleryKeyChain&) {
                c.confirmKeyBackup(exampleApp(), publicKey);
            },
            {},
            [](QWidget* screen) {
                auto* scroll = screen->findChild<QScrollArea*>();
                // The maximum is known only once the content has its height, which is why this
                // runs after the screen is shown and not as part of the recipe.
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            }),
        step("choose-setup", true,
             [](OnboardingController& c, GalleryKeyChain&) { c.continueFromInfoPlist(exampleApp()); }),
        step("code-signing", true,
             [](OnboardingController& c, GalleryKeyChain&) { c.selectFullSetup(exampleApp()); }),
        step("notarization", true,
             [](OnboardingController& c, GalleryKeyChain&) {
                 // The two calls follow the order in which a user passes the steps: choosing the
                 // full setup, then leaving code signing.
                 c.selectFullSetup(exampleApp());
                 c.continueFromCodesign(exampleApp());
             }),
        step(
            "notarization-existing", true,
            [](OnboardingController& c, GalleryKeyChain&) {
                c.selectFullSetup(exampleApp());
                c.continueFromCodesign(exampleApp());
            },
            [](QWidget* screen) {
                // Switches the mode first, because the field filled in below is looked up among
                // those present after the click.
                if (auto* existing = screen->findChild<QAbstractButton*>("notarizationMode.1"))
                    existing->click();
                // The field of the mode now shown: the one made last.
                const QList<QLineEdit*> fields = screen->findChildren<QLineEdit*>("profileNameField");
                if (!fields.isEmpty()) {
                    fields.last()->setText("notarytool-password");
                    // QLineEdit sends `textEdited` only for typing, not for `setText`. Sending it
                    // by hand lets whatever listens for edits take up the new text as if a user
                    // had entered it.
                    Q_EMIT fields.last()->textEdited(fields.last()->text());
                }
            }),
        step("finish-quick", true,
             [](OnboardingController& c, GalleryKeyChain&) { c.selectQuickSetup(exampleApp()); }),
        step("finish-full", true,
             [](OnboardingController& c, GalleryKeyChain&) {
                 // Goes straight to the end of the full setup: leaving notarization is enough to
                 // reach the last page, without passing the steps before it.
                 c.continueFromNotarization(exampleApp(), std::nullopt);
             }),
    };
}

} // namespace tarvo::gallery
