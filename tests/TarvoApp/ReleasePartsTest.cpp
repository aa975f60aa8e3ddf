/*
 * Tests the widgets of the release screen by clicking them and reading what they show. The first
 * two tests build single parts, such as a comparison row or the notes editor, and record their
 * callbacks in local vectors. The other two put a whole ReleaseScreen over a fake controller, find
 * widgets by object name, and check which calls reach the controller.
 */
#include "TarvoApp/Release/ReleaseParts.hpp"

#include "FakeReleaseController.hpp"
#include "TarvoApp/Release/ReleaseScreen.hpp"

#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

#include <algorithm>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// The first descendant of that type (and name, when given); for widgets without their own
/// meta-object, which findChild cannot tell apart.
template <class T> T* descendant(const QObject* root, const QString& name = {}) {
    // findChildren walks the whole tree below root, so root itself is not a candidate. An empty
    // name accepts the first object of the type, and no match gives null.
    for (QObject* child : root->findChildren<QObject*>())
        if (auto* found = dynamic_cast<T*>(child); found && (name.isEmpty() || child->objectName() == name))
            return found;
    return nullptr;
}

} // namespace

TEST(ReleaseParts, AMismatchOffersTheRightValueAndAMatchOffersNothing) {
    application();
    const App app = App::mock();
    // One added slash is enough for a mismatch: the row shows the declared text with the slash,
    // and the popover offers the app's text without it.
    std::unique_ptr<TextRow> mismatch(feedURLTextRow(Url::parse(app.appcastURL().text() + "/"), app));
    auto* cross = descendant<PopoverButton>(mismatch.get(), "feedMismatch");
    ASSERT_TRUE(cross);
    EXPECT_EQ(mismatch->findChild<QLabel*>("declared")->text().toStdString(), app.appcastURL().text() + "/");
    cross->click();
    ASSERT_TRUE(cross->isPopoverPresented());
    auto* box = descendant<TextCopyBox>(cross->popover());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->row()->displayedText().toStdString(), app.appcastURL().text()); // the app's own, to copy
    cross->click();                                                                // a second click closes it
    EXPECT_FALSE(cross->isPopoverPresented());

    std::unique_ptr<TextRow> match(publicKeyTextRow(std::string("key"), "key"));
    EXPECT_TRUE(match->findChild<QLabel*>("match"));
    EXPECT_FALSE(descendant<PopoverButton>(match.get())); // a plain mark: nothing to click

    // With no declared key there is no text to show, but the row still has a cross whose popover
    // offers the expected key.
    std::unique_ptr<TextRow> missing(publicKeyTextRow(std::nullopt, "key"));
    EXPECT_FALSE(missing->findChild<QLabel*>("declared"));
    auto* keyCross = descendant<PopoverButton>(missing.get(), "keyMismatch");
    ASSERT_TRUE(keyCross);
    keyCross->click();
    EXPECT_EQ(descendant<TextCopyBox>(keyCross->popover())->row()->displayedText(), "key");

    std::unique_ptr<TextRow> pending(notarizationTextRow(std::nullopt));
    EXPECT_TRUE(pending->findChild<QWidget*>("spinner"));
    EXPECT_FALSE(descendant<PopoverButton>(pending.get()));
    std::unique_ptr<TextRow> notNotarized(notarizationTextRow(NotarizationAssessment::notNotarized));
    auto* warning = descendant<PopoverButton>(notNotarized.get(), "notarizationButton");
    warning->click();
    auto* explanation = warning->popover()->findChild<QLabel*>("explanation");
    // The row's text is Markdown, with ** around the profile name and a bracketed link; the label
    // has to carry it as HTML.
    EXPECT_THAT(explanation->text().toStdString(),
                ::testing::HasSubstr("<strong>Notarization Keychain Profile</strong>"));
    EXPECT_THAT(explanation->text().toStdString(), ::testing::HasSubstr("<a href=\"https://"));
}

TEST(ReleaseParts, CardsAndTheNotesEditorFollowTheHostWithoutEchoingIt) {
    application();
    std::vector<bool> flips;
    ReleaseOptionCard card(ReleaseOption::critical, false, [&](bool on) { flips.push_back(on); });
    EXPECT_EQ(card.objectName(), "option.critical");
    card.setOn(true); // the host's value
    EXPECT_TRUE(card.isOn());
    EXPECT_TRUE(flips.empty());
    // The card is on by now, so the click turns it off. Had setOn() called back as well, flips
    // would hold true and then false.
    QTest::mouseClick(card.toggle(), Qt::LeftButton); // the user's
    EXPECT_THAT(flips, ::testing::ElementsAre(false));

    std::vector<std::string> edits;
    ReleaseNotesEditor editor("", [&](const std::string& notes) { edits.push_back(notes); });
    QTest::keyClicks(editor.editor(), "**b**");
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.back(), "**b**"); // Markdown stays as typed
    // The count after typing is the baseline: setting equal text must add no further edit.
    const std::size_t typed = edits.size();
    editor.setNotes("**b**"); // the same text: nothing to replace
    EXPECT_EQ(edits.size(), typed);
    editor.setNotes("Other release");
    EXPECT_EQ(editor.editor()->toPlainText(), "Other release");
}

TEST(ReleaseScreen, TheContentAreaFollowsTheControllerAndThePanelsButtonsReachIt) {
    application();
    auto controller = std::make_shared<FakeReleaseController>();
    ImportedBundle bundle{ImportedBundle::App{BundleInfo{
        .url = Url::fromFilePath("/tmp/A.app", true), .name = "A", .identifier = "com.example.a"}}};
    ReleaseScreen screen(std::make_unique<ReleaseScreenModel>(controller, bundle, std::nullopt, nullptr));
    // The screen is never shown in this test, so isVisible() would be false throughout.
    // isVisibleTo() asks whether the face would show if the screen did; a missing face counts as
    // hidden.
    auto visible = [&](const char* name) {
        QWidget* face = screen.findChild<QWidget*>(name);
        return face && face->isVisibleTo(&screen);
    };
    EXPECT_TRUE(visible("editingForm"));
    controller->moveTo({ReleaseState::Publishing{ReleaseStep::signing}});
    EXPECT_TRUE(visible("face.publishing"));
    EXPECT_EQ(screen.findChild<QLabel*>("publishingStep")->text(), "Signing...");
    controller->moveTo({ReleaseState::UploadFailed{Url::fromFilePath("/tmp/p.zip"), Uuid::random(), true}});
    ASSERT_TRUE(visible("face.uploadFailed"));
    // Retry, the way forward, and Cancel are told apart by their fill.
    auto fill = [&](const char* name) {
        // grab() renders the button even though it is not on screen. The pixel at half its width
        // and 3 down from the top shows the background, not the text.
        QPushButton* button = screen.findChild<QPushButton*>(name);
        return button->grab().toImage().pixelColor(button->width() / 2, 3); // above the title
    };
    EXPECT_NE(fill("retryUpload"), fill("cancelUpload"));
    QTest::mouseClick(screen.findChild<QPushButton*>("retryUpload"), Qt::LeftButton);
    EXPECT_EQ(controller->retries.size(), 1u);
    QTest::mouseClick(screen.findChild<QPushButton*>("cancelUpload"), Qt::LeftButton);
    EXPECT_EQ(controller->cancels, 1);
    EXPECT_TRUE(visible("editingForm"));
    // A recorded callback that refers back to the controller storing it would keep both alive, so
    // the list is emptied at the end.
    controller->retries.clear();
}

TEST(ReleaseScreen, TheNotarizationWarningShowsItsTitleAndItsButtonsInTheirOrder) {
    application();
    auto controller = std::make_shared<FakeReleaseController>();
    ImportedBundle bundle{ImportedBundle::App{BundleInfo{
        .url = Url::fromFilePath("/tmp/A.app", true), .name = "A", .identifier = "com.example.a"}}};
    ReleaseScreen screen(std::make_unique<ReleaseScreenModel>(
        controller, bundle, std::nullopt, nullptr,
        [](const ImportedBundle&, const PackageFormat&, const NotarizationPolicy&) {
            return NotarizationAssessment::notNotarized;
        }));
    screen.show();
    screen.model().appear();
    // The assessment arrives through the event loop. Without this wait publishAction() would find
    // no assessment and publish without asking.
    ASSERT_TRUE(processEventsUntil([&] { return screen.model().notarizationAssessment().has_value(); }));
    screen.model().publishAction();
    auto* warning = screen.findChild<QMessageBox*>("notarizationWarning");
    ASSERT_TRUE(warning);
    // Pending layout events are delivered first, so the buttons have their places before their x
    // positions are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(warning->text(), "<b>Release Without Notarization?</b>"); // in the dialog itself

    QList<QPushButton*> buttons = warning->findChildren<QPushButton*>();
    // findChildren follows the object tree, not the layout. Mapping each button's origin into the
    // dialog makes the x positions comparable, and sorting by them gives the order from left to
    // right.
    std::sort(buttons.begin(), buttons.end(), [warning](QPushButton* a, QPushButton* b) {
        return a->mapTo(warning, QPoint()).x() < b->mapTo(warning, QPoint()).x();
    });
    std::vector<QString> order;
    for (QPushButton* button : buttons)
        order.push_back(button->text());
    EXPECT_THAT(order, ::testing::ElementsAre("Release Anyway", "Learn More", "Cancel"));
    // Cancel is both the default and the escape button, so Return and Escape both end without a
    // publish.
    EXPECT_EQ(warning->defaultButton()->text(), "Cancel");
    EXPECT_EQ(warning->escapeButton()->text(), "Cancel");
    warning->escapeButton()->click();
    EXPECT_TRUE(controller->publishes.empty());
}
