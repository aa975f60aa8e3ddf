/*
 * Drives the codesigning, DMG and Xcode settings pages through their widgets, over a mock storage
 * that the tests read back. Each test shows a page for one and the same bundle identifier, acts on
 * its controls, and compares the stored record with an expected value. The codesigning and DMG
 * pages both work on the ReleaseSettings record, while the Xcode page has an
 * XcodeBuildConfiguration of its own. Signals that Qt raises only for user input are emitted by
 * hand.
 */
#include "Settings/Codesigning/CodesignIdentityPicker.hpp"
#include "Settings/Codesigning/CodesigningSettingsView.hpp"
#include "Settings/DMG/DMGSettingsView.hpp"
#include "Settings/Xcode/XcodeSettingsView.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"

#include "BlockingRunners.hpp"
#include "TarvoUI/UiTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>

namespace tarvo {
namespace {

const std::string bundle = "com.example.Quarry";
const CodesignIdentity jane{"BB", "Developer ID Application: Jane (TEAM000001)", "TEAM000001"};
const CodesignIdentity joe{"DD", "Developer ID Application: Joe (TEAM000002)", "TEAM000002"};

TEST(CodesigningSettingsView, PickingAnIdentityAndTypingAProfileStoreThem) {
    test::application();
    auto storage = std::make_shared<MockStorageController>();
    CodesigningSettingsView page(bundle, storage, [] { return std::vector<CodesignIdentity>{jane, joe}; });
    page.show();
    QComboBox* menu = page.settings()->picker()->menu();
    // Picking index 1 needs both identities in the menu, so the test waits for the list to be
    // filled first.
    ASSERT_TRUE(test::processEventsUntil([&] { return menu->count() == 2; }));
    EXPECT_EQ(menu->currentIndex(), -1);

    QLineEdit* profile = page.settings()->profileField();
    profile->setText("notary");
    // setText() raises textChanged but not textEdited, which Qt keeps for typing by the user.
    Q_EMIT profile->textEdited(profile->text());
    // A profile alone makes no record. It waits in the page until an identity is picked, and that
    // pick stores both together.
    EXPECT_FALSE(storage->getReleaseSettings(bundle));

    menu->setCurrentIndex(1);
    Q_EMIT menu->activated(1);
    EXPECT_EQ(storage->getReleaseSettings(bundle),
              (ReleaseSettings{joe, "notary", true, std::nullopt, std::nullopt}));
}

TEST(CodesigningSettingsView, AppearingShowsTheStoredIdentityAndProfile) {
    test::application();
    auto storage = std::make_shared<MockStorageController>();
    storage->setReleaseSettings(ReleaseSettings{jane, "notary", false, true, std::nullopt}, bundle);
    // The stored identity is listed second on purpose: index 1 can then only come from matching
    // jane, not from falling back to the first entry.
    CodesigningSettingsView page(bundle, storage, [] { return std::vector<CodesignIdentity>{joe, jane}; });
    page.show();
    QComboBox* menu = page.settings()->picker()->menu();
    ASSERT_TRUE(test::processEventsUntil([&] { return menu->count() == 2; }));
    EXPECT_EQ(menu->currentIndex(), 1);
    EXPECT_EQ(page.settings()->profileField()->text(), "notary");
}

TEST(DMGSettingsView, TheSwitchesStoreAndTheWatermarkCardFollows) {
    test::application();
    auto storage = std::make_shared<MockStorageController>();
    storage->setReleaseSettings(ReleaseSettings{jane, "", false, std::nullopt, std::nullopt}, bundle);
    DMGSettingsView page(bundle, storage);
    page.show();
    auto* dmg = page.findChild<QAbstractButton*>("dmgEnabled");
    auto* card = page.findChild<QWidget*>("watermarkCard");
    EXPECT_FALSE(dmg->isChecked());
    EXPECT_FALSE(card->isVisible());
    dmg->click();
    EXPECT_TRUE(storage->getReleaseSettings(bundle)->dmgEnabled.value());
    EXPECT_TRUE(card->isVisible());
    page.findChild<QAbstractButton*>("showWatermark")->click();
    EXPECT_EQ(storage->getReleaseSettings(bundle)->showWatermark, true);
}

TEST(XcodeSettingsView, TheDialogsChoiceIsListedAndStoredAndCancellingChangesNothing) {
    test::application();
    test::TempDir dir;
    const auto project = dir / "Quarry.xcodeproj";
    std::filesystem::create_directories(project);
    auto storage = std::make_shared<MockStorageController>();
    XcodeSettingsView page(
        bundle, storage,
        [](const std::filesystem::path&, ProjectType) {
            // The schemes come from here, so an empty project folder is enough. The listing runs
            // in place, which lets the checks below follow each signal without turning the event
            // loop.
            return std::vector<std::string>{"Quarry", "Docs"};
        },
        test::runAtOnce);
    page.show();
    EXPECT_FALSE(page.findChild<QWidget*>("buildScheme")->isVisible());

    page.browse();
    ASSERT_TRUE(page.fileDialog());
    page.fileDialog()->reject();
    EXPECT_FALSE(page.model().configuration().projectPath);

    page.browse();
    Q_EMIT page.fileDialog()->fileSelected(QString::fromStdString(dir.path().string()));
    EXPECT_TRUE(page.model().error()); // a folder that is neither a project nor a workspace
    page.model().clearError();
    Q_EMIT page.fileDialog()->fileSelected(QString::fromStdString(project.string()));
    EXPECT_TRUE(page.findChild<QWidget*>("buildScheme")->isVisible());
    auto* menu = page.findChild<QComboBox*>("schemeMenu");
    EXPECT_EQ(menu->count(), 2);
    EXPECT_EQ(menu->currentText(), "Quarry");
    // Emitting the signal does not move the menu, which still shows "Quarry". Storing "Docs"
    // therefore shows that the page goes by the index the signal carries.
    Q_EMIT menu->activated(1);
    EXPECT_EQ(storage->getXcodeBuildConfiguration(bundle),
              (XcodeBuildConfiguration{Url::fromFilePath(project.string()), ProjectType::project, "Docs"}));
}

} // namespace
} // namespace tarvo
