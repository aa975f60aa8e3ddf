/*
 * Shows real onboarding steps at a fixed size and measures the geometry their layouts settle on.
 * Each test builds its step with a recording clipboard and a manual clock, shows it, lets the
 * event loop run and only then reads widths, heights and positions. Tolerances of one pixel allow
 * for rounding.
 */
#include "OnboardingFakes.hpp"

#include "Onboarding/InfoPlistStep.hpp"
#include "Onboarding/SparkleKeyStep.hpp"
#include "Onboarding/StepKit.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/UiTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <QLabel>

using namespace tarvo;
using namespace tarvo::test;

namespace {

TEST(BackupKeyStep, TheKeyCardIsAsHighAsItsOneRow) {
    application();
    PageWizard w;
    OnboardingViews views;
    RecordingClipboard clipboard;
    ManualClock clock;
    BackupKeyStep step(w.controller, App::mock(), SecretText(std::string(44, 'k')), "PUBLIC=", views,
                       clipboard, clock);
    // The height leaves room to spare, so a card that stretched to fill the page would fail the
    // check below.
    step.resize(480, 420);
    step.show();
    // Pending layout requests are handled here; sizes read earlier could be those from before the
    // layout.
    QCoreApplication::processEvents();
    auto* box = step.findChild<TextCopyBox*>("privateKeyBox");
    ASSERT_TRUE(box);
    QWidget* row = box->row();
    // The card adds its 10-point padding above and below the row, nothing more.
    EXPECT_LE(row->parentWidget()->height(), row->sizeHint().height() + 20 + 1);
}

TEST(InfoPlistStep, AppliedStandsAtTheEndOfTheFileRowInGreen) {
    application();
    PageWizard w;
    OnboardingViews views;
    RecordingClipboard clipboard;
    ManualClock clock;
    TempDir folder;
    const auto plist = folder.write("Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                  "<plist version=\"1.0\"><dict></dict></plist>\n");
    InfoPlistStep step(w.controller, App::mock(), "KEY=", views, clipboard, clock);
    step.resize(480, 420);
    step.show();
    // The file must be chosen before apply, which has nothing to work on otherwise.
    step.model().choosePlist(plist);
    step.model().apply();
    QCoreApplication::processEvents();
    QWidget* applied = step.findChild<QWidget*>("appliedLabel");
    ASSERT_TRUE(applied);
    QWidget* row = applied->parentWidget();
    // The row spans the card and "Applied" ends where it ends.
    EXPECT_GE(row->width(), 400);
    // Both rectangles are in the row's coordinates, because geometry is relative to the parent and
    // the row is that parent.
    EXPECT_NEAR(applied->geometry().right(), row->contentsRect().right(), 1);
    QLabel* text = nullptr;
    for (QLabel* label : applied->findChildren<QLabel*>())
        if (label->text() == "Applied")
            text = label;
    ASSERT_TRUE(text);
    EXPECT_LE(text->width(), text->sizeHint().width() + 1); // no empty room after the word
    EXPECT_EQ(text->palette().color(QPalette::WindowText), onboarding::green());
}

} // namespace
