#include "Settings/Codesigning/CodesignIdentityPicker.hpp"
#include "Settings/Codesigning/CodesigningSettingsView.hpp"
#include "Settings/DMG/DMGSettingsView.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"

#include "TarvoUI/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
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
    ASSERT_TRUE(test::processEventsUntil([&] { return menu->count() == 2; }));
    EXPECT_EQ(menu->currentIndex(), -1);

    QLineEdit* profile = page.settings()->profileField();
    profile->setText("notary");
    Q_EMIT profile->textEdited(profile->text());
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

} // namespace
} // namespace tarvo
