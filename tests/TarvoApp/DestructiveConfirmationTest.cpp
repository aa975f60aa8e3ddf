// Every question asked before deleting or replacing something, answered from the keyboard the way
// a user answers out of habit: Return, Enter, Space and Escape must all leave everything as it was.

#include "Settings/APIKeys/APIKeysSettingsView.hpp"
#include "Settings/CommandLine/CommandLineToolView.hpp"
#include "Settings/General/GeneralSettingsView.hpp"
#include "Settings/Licensing/LicensesView.hpp"
#include "Settings/Licensing/LicensesViewModel.hpp"
#include "Settings/Licensing/ProductSettingsView.hpp"
#include "Settings/SheetSupport.hpp"
#include "Settings/SigningKey/AppKeySettingsView.hpp"
#include "TarvoApp/Release/ReleaseScreen.hpp"
#include "TarvoApp/Release/ReleaseView.hpp"
#include "TarvoCore/App/APIKeysController.hpp"
#include "TarvoCore/App/LicensesController.hpp"
#include "TarvoCore/App/LicensingController.hpp"
#include "TarvoUI/Support/FinishBeforeQuit.hpp"

#include "ControllerFakes.hpp"
#include "FakeReleaseController.hpp"
#include "MainViewFixtures.hpp"
#include "TarvoCore/ControllerTestSupport.hpp"
#include "TarvoUI/UiTestSupport.hpp"
#include "support/TempDir.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gmock/gmock.h>

#include <fstream>

namespace tarvo {
namespace {

using namespace tarvo::test;

/// Lets whatever a confirmed action started on the pool reach the page.
void settle() {
    // Waiting for the pool comes first, so that results it has posted are there for processEvents
    // to deliver. Delivering them can start more pool work, such as a reload after a change, so
    // the pair is repeated; three rounds cover short chains of this kind.
    for (int i = 0; i < 3; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

/// A page with something on it that one confirmation guards.
class Guarded {
public:
    // Pages are built by factories and destroyed through this base. A derived constructor brings
    // its page to the point where the question can be asked; the test then calls ask, answers the
    // box, and reads waiting and untouched.
    virtual ~Guarded() = default;
    /// Asks for the destructive action; returns the confirmation it opened.
    virtual QMessageBox* ask() = 0;
    /// Whether what the confirmation guards is still there, unchanged.
    virtual bool untouched() = 0;
    /// Whether the page still waits for an answer.
    virtual bool waiting() = 0;

protected:
    // Looks the box up by object name among the page's descendants, since a page can have more
    // than one question. The result is null if the request opened no such box, which the test
    // asserts against.
    QMessageBox* shown(QWidget& page, const char* name) {
        page.show();
        return page.findChild<QMessageBox*>(name);
    }
};

class DeleteApp final : public Guarded {
public:
    QMessageBox* ask() override {
        page.model().requestDelete();
        return shown(page, "deleteConfirmation");
    }
    // The delete callback below only counts and reports success at once, so there is nothing to
    // wait for here.
    bool untouched() override { return deletes == 0; }
    bool waiting() override { return page.model().isDeleteConfirmationPresented(); }

private:
    int deletes = 0;
    GeneralSettingsView page{App(LocalApp::mock()), [](const App&, GeneralSettingsModel::SaveReply) {},
                             [this](const App&, std::function<void(std::exception_ptr)> done) {
                                 ++deletes;
                                 done(nullptr);
                             }};
};

class ReplaceSigningKey final : public Guarded {
public:
    // The replace question needs an existing key, so the constructor makes one first. Loading must
    // have finished before the first requestGenerate, and the key must be present before its bytes
    // are kept for comparison. If it was never stored, at() throws here instead of letting the
    // checks run on nothing.
    ReplaceSigningKey() {
        using Kind = AppKeySettingsModel::KeyState::Kind;
        page.show();
        test::processEventsUntil([&] { return page.model().state().kind != Kind::loading; });
        page.model().requestGenerate(); // no key yet: made without asking
        test::processEventsUntil([&] { return page.model().state().kind == Kind::present; });
        original = keyChain->keys.at(bundle).reveal();
    }
    QMessageBox* ask() override {
        page.model().requestGenerate();
        return shown(page, "replaceKeyConfirmation");
    }
    bool untouched() override {
        // A key written by mistake would be written away from the UI thread: wait for it.
        FinishBeforeQuit::drain(std::chrono::seconds(10));
        // Compares the bytes because a replacement overwrites the same map entry: the number of
        // keys stays at one either way. The in-memory store has no lock, so the drain above also
        // keeps this read from overlapping a late write.
        return keyChain->keys.at(bundle).reveal() == original;
    }
    bool waiting() override { return page.model().confirmation() != AppKeySettingsModel::Confirmation::none; }

private:
    const std::string bundle = "com.example.Demo";
    // Shared with the page, so the test sees what the page writes. It and the bundle identifier
    // are declared before the page because members are initialised in that order and the page
    // takes both.
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    AppKeySettingsView page{bundle, keyChain};
    std::vector<std::uint8_t> original;
};

class DeleteAPIKey final : public Guarded {
public:
    // The key is created before the page is shown, and settle lets pending work finish, so that
    // ask finds an entry at index 0.
    DeleteAPIKey() {
        controller.create("CI", APIKeyScope::release);
        page.show();
        settle();
    }
    QMessageBox* ask() override {
        page.model().requestDelete(controller.keys().at(0));
        return shown(page, "deleteConfirmation");
    }
    bool untouched() override {
        settle();
        // Checks both sides: the list would still hold one key while a DELETE was on its way, and
        // the recorded requests show that none was sent.
        return controller.keys().size() == 1 && deletes() == 0;
    }
    bool waiting() override { return page.model().confirmation().has_value(); }

private:
    int deletes() const {
        int count = 0;
        // Each comparison adds 1 for a DELETE and 0 for another method, so the calls that created
        // and listed the key do not count.
        for (const RecordedRequest& request : session.service.requests())
            count += request.method == "DELETE";
        return count;
    }
    ServiceSession session;
    APIKeysController controller{session.client};
    APIKeysSettingsView page{controller};
};

class DeleteProduct final : public Guarded {
public:
    QMessageBox* ask() override {
        page.model().requestDelete();
        return shown(page, "deleteConfirmation");
    }
    bool untouched() override {
        settle();
        // Counts DELETE requests for this product's exact path; settle comes first so that a
        // request started in the background has been recorded.
        return session.requestsTo("DELETE", path) == 0;
    }
    bool waiting() override { return page.model().isDeleteConfirmationPresented(); }

private:
    ServiceSession session;
    Uuid appID = session.addApp();
    // The product is created through the service first and its id copied over, so a confirmed
    // delete names something the service knows. This relies on session and appID being declared
    // above, and path and page below use the result.
    Product product = [this] {
        ProductResponse made =
            session.client->createProduct({.name = "Pro", .identifier = "pro", .deviceLimit = 1}, appID);
        Product p;
        p.id = made.id;
        p.name = made.name;
        p.identifier = made.identifier;
        return p;
    }();
    std::string path = "/v1/apps/" + appID.toString() + "/products/" + product.id.toString();
    ProductSettingsView page{product,
                             std::make_shared<LicensingController>(session.client, appID),
                             {.onIssueLicense = {}, .onDelete = {}, .onSaved = {}},
                             {}};
};

/// The licences window's two questions: a licence, or one device of it.
class RevokeLicence final : public Guarded {
public:
    explicit RevokeLicence(bool device) : device_(device) {
        // The activation is added before load, so the loaded licence already carries the device
        // that ask reads with activations.at(0). The members, including the issued licence, are
        // complete by the time this body runs.
        session.service.addActivation(issued.id.toString(), "hw-1", "Mac");
        model->load();
        // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot
        // be used in a constructor. If loading fails, licenses().at(0) in ask throws.
        EXPECT_TRUE(processEventsUntil([&] { return !model->busy() && model->licenses().size() == 1; }));
    }
    QMessageBox* ask() override {
        const License& license = model->licenses().at(0);
        // The flag picks which of the two questions is opened; both start from the same loaded
        // licence.
        if (device_) {
            model->requestRevokeActivation(license, license.activations.at(0));
            return shown(page, "revokeDeviceConfirmation");
        }
        model->requestRevokeLicense(license);
        return shown(page, "revokeLicenseConfirmation");
    }
    bool untouched() override {
        settle();
        // Any DELETE counts, whatever its path, so one check serves both the licence and the
        // device.
        int deletes = 0;
        for (const RecordedRequest& request : session.service.requests())
            deletes += request.method == "DELETE";
        return deletes == 0;
    }
    bool waiting() override {
        // Either target being set means a question is still open, so this needs no look at the
        // flag.
        return model->revokeLicenseTarget().has_value() || model->revokeActivationTarget().has_value();
    }

private:
    bool device_;
    ServiceSession session;
    Uuid appID = session.addApp();
    ProductResponse pro =
        session.client->createProduct({.name = "Pro", .identifier = "pro", .deviceLimit = 2}, appID);
    LicenseResponse issued = session.client->issueLicense(
        {.customerEmail = "ann@example.com", .neverExpires = true}, appID, pro.id);
    // Declared before the model whose runner is built on it, so it is destroyed after the model
    // and the page.
    TaskRunner calls;
    std::shared_ptr<LicensesViewModel> model = std::make_shared<LicensesViewModel>(
        std::make_shared<LicensesController>(session.client, appID), blockingRunner(calls));
    LicensesView page{model};
};

class ReplaceFileWithTool final : public Guarded {
public:
    ReplaceFileWithTool() {
        // The bundled tool is written as a plain file, so it is given execute permission before
        // the page is used.
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(root / "bin");
        // An ordinary file sits where the tool's link would go, which is what makes the action ask
        // before replacing it. The temporary stream closes at the end of the statement, so the
        // text is on disk before ask runs.
        std::ofstream(target) << "notes";
    }
    QMessageBox* ask() override {
        page.show();
        page.findChild<QAbstractButton*>("action")->click();
        return page.findChild<QMessageBox*>("replaceConfirmation");
    }
    bool untouched() override {
        // symlink_status looks at the path itself and does not follow a link. Following it would
        // report the regular file behind the link, and a replacement would go unnoticed.
        return !std::filesystem::is_symlink(std::filesystem::symlink_status(target));
    }
    bool waiting() override { return page.model().replacePrompt().has_value(); }

private:
    TempDir root{"tarvo-confirmation"};
    std::filesystem::path executable = root.write("App/TarvoCLI", "#!/bin/sh\n");
    std::filesystem::path target = root / "bin" / "tarvo";
    CommandLineToolView page{[this] {
        // The seams keep the page inside the temporary folder: destination and managed path are
        // both the target, and the search paths lie under root. The lambdas read root and
        // executable through this, so those members must stay declared above the page.
        CommandLineToolModel::Seams seams;
        seams.destination = seams.appManagedPath = target;
        seams.bundledExecutable = [this] { return std::optional<std::filesystem::path>(executable); };
        seams.environment = [this] {
            return CLIInstallLocator::Environment{
                {(root / "bin").string()}, (root / "home").string(), std::nullopt};
        };
        // Reports failure without running anything, so no command gets raised rights during the
        // test.
        seams.runPrivileged = [](const std::vector<std::string>&) { return false; };
        return seams;
    }()};
};

/// The release page's two questions: deleting the release, or saving over the live appcast.
class ChangeRelease final : public Guarded {
public:
    explicit ChangeRelease(bool save) : save_(save) {}
    QMessageBox* ask() override {
        if (save_) {
            // Flips the flag instead of setting it to true, so the draft differs from the release
            // whatever the fixture starts with. This has to come before requestSave, so that there
            // is a change to save.
            page.model().setCritical(!page.model().release().isCritical);
            page.model().requestSave();
            return shown(page, "saveConfirmation");
        }
        page.model().requestDelete();
        return shown(page, "deleteConfirmation");
    }
    // One counter serves both callbacks, so a save where a delete was asked for, or the reverse,
    // would also be noticed.
    bool untouched() override { return calls == 0; }
    bool waiting() override {
        return page.model().isSaveConfirmationPresented() || page.model().isDeleteConfirmationPresented();
    }

private:
    bool save_;
    int calls = 0;
    RecordingClipboard clipboard;
    ReleaseView page{std::make_unique<ReleaseViewModel>(
                         test::release(3), std::vector<Release>{},
                         Url::constant("https://example.com/appcast.xml"),
                         [this](const Release&, const Release& release,
                                MainViewDelegate::Reply<Release> reply, MainViewDelegate::LockWait) {
                             ++calls;
                             // Answers at once with the edited release and no error, so a
                             // confirmed save completes within the click.
                             reply({release, nullptr});
                         },
                         [this](const Release&, MainViewDelegate::Done done, MainViewDelegate::LockWait) {
                             ++calls;
                             done(nullptr);
                         }),
                     clipboard};
};

/// Publishing a build that was never notarized.
class PublishUnnotarized final : public Guarded {
public:
    PublishUnnotarized() {
        page.show();
        // appear starts the notarization assessment, and publishAction needs its result to know
        // that a warning is due. The constructor therefore waits until the assessment has a value
        // before ask may run.
        page.model().appear();
        EXPECT_TRUE(processEventsUntil([&] { return page.model().notarizationAssessment().has_value(); }));
    }
    QMessageBox* ask() override {
        page.model().publishAction();
        return shown(page, "notarizationWarning");
    }
    bool untouched() override { return controller->publishes.empty(); }
    bool waiting() override { return page.model().isNotarizationWarningPresented(); }

private:
    std::shared_ptr<FakeReleaseController> controller = std::make_shared<FakeReleaseController>();
    ReleaseScreen page{std::make_unique<ReleaseScreenModel>(
        controller,
        ImportedBundle{ImportedBundle::App{BundleInfo{
            .url = Url::fromFilePath("/tmp/A.app", true), .name = "A", .identifier = "com.example.a"}}},
        std::nullopt, nullptr, [](const ImportedBundle&, const PackageFormat&, const NotarizationPolicy&) {
            return NotarizationAssessment::notNotarized;
        })};
};

// Every page goes through six key sequences, each on a fresh instance so that no answer affects
// the next, and then through a click on the destructive button as a control. The factories build a
// page only when its turn comes. RevokeLicence and ChangeRelease are listed twice, once for each
// of their questions.
TEST(DestructiveConfirmations, TheKeyboardsHabitualAnswersLeaveEverythingAsItWas) {
    application();
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<Guarded>()>>> pages{
        {"Delete App", [] { return std::make_unique<DeleteApp>(); }},
        {"Replace Signing Key?", [] { return std::make_unique<ReplaceSigningKey>(); }},
        {"Delete API Key?", [] { return std::make_unique<DeleteAPIKey>(); }},
        {"Delete Pro?", [] { return std::make_unique<DeleteProduct>(); }},
        {"Revoke this license?", [] { return std::make_unique<RevokeLicence>(false); }},
        {"Revoke this device?", [] { return std::make_unique<RevokeLicence>(true); }},
        {"Replace File?", [] { return std::make_unique<ReplaceFileWithTool>(); }},
        {"Delete this release?", [] { return std::make_unique<ChangeRelease>(false); }},
        {"Update your live appcast?", [] { return std::make_unique<ChangeRelease>(true); }},
        {"Release Without Notarization?", [] { return std::make_unique<PublishUnnotarized>(); }},
    };
    for (const auto& [name, make] : pages) {
        SCOPED_TRACE(name);
        // Return and Enter also after Tab has moved the focus onto the destructive button: only
        // a click or Space on it destroys.
        const std::vector<std::vector<Qt::Key>> answers{{Qt::Key_Return},
                                                        {Qt::Key_Enter},
                                                        {Qt::Key_Space},
                                                        {Qt::Key_Escape},
                                                        {Qt::Key_Tab, Qt::Key_Return},
                                                        {Qt::Key_Tab, Qt::Key_Enter}};
        for (const std::vector<Qt::Key>& keys : answers) {
            // Labels a failure with the keys pressed, such as "Return" or "Tab, Return"; 0 stands
            // for no second key.
            SCOPED_TRACE(
                QKeySequence(keys.front(), keys.size() > 1 ? keys.back() : 0).toString().toStdString());
            std::unique_ptr<Guarded> page = make();
            // A QPointer turns null when the box is deleted, so the wait below can accept a box
            // that was destroyed as well as one that was hidden.
            QPointer<QMessageBox> box = page->ask();
            ASSERT_NE(box, nullptr);
            auto* cancel = box->findChild<QPushButton*>("cancel");
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->text(), "Cancel");
            EXPECT_EQ(box->defaultButton(), cancel);
            ASSERT_NE(box->focusWidget(), nullptr);
            EXPECT_EQ(box->focusWidget(), cancel); // the destructive button is never focused first
            for (Qt::Key key : keys) {
                if (key == Qt::Key_Tab) {
                    // Checks that Tab really reached the destructive button, so the key that
                    // follows is pressed there. In a Qt dialog, a focused push button with
                    // autoDefault set takes Return as a click, which is the behaviour this
                    // sequence guards against.
                    QTest::keyClick(box->focusWidget(), key);
                    ASSERT_NE(box->focusWidget(), nullptr);
                    ASSERT_EQ(box->focusWidget()->objectName(), "confirm");
                    continue;
                }
                QTest::keyClick(box->focusWidget(), key);
            }
            EXPECT_TRUE(processEventsUntil([&] { return !box || !box->isVisible(); }));
            // A closed box is not enough: the model must also have dropped its request, or the
            // page would still hold an unanswered question.
            EXPECT_FALSE(page->waiting());
            EXPECT_TRUE(page->untouched());
        }
        // The destructive button itself still acts, so the checks above can see a destruction.
        std::unique_ptr<Guarded> page = make();
        QMessageBox* box = page->ask();
        ASSERT_NE(box, nullptr);
        QList<QAbstractButton*> buttons = box->buttons();
        // Found by object name, as the button's text differs from one question to the next.
        auto destructive = std::find_if(buttons.begin(), buttons.end(),
                                        [&](QAbstractButton* b) { return b->objectName() == "confirm"; });
        ASSERT_NE(destructive, buttons.end());
        QTest::mouseClick(*destructive, Qt::LeftButton);
        // Polls because some pages do their work in the background after the click. If this never
        // turns false, untouched cannot see the action and the key checks above would prove
        // nothing.
        EXPECT_TRUE(processEventsUntil([&] { return !page->untouched(); }));
    }
}

} // namespace
} // namespace tarvo
