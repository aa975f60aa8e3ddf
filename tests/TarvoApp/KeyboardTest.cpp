// The keyboard reaches every control: Tab leaves multi-line and tabular views, focus shows on
// the controls that draw themselves, and Return chooses an option card.

#include "Settings/Hosting/AppTypeSelector.hpp"
#include "Settings/Licensing/LicensesView.hpp"
#include "Settings/Licensing/LicensesViewModel.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoApp/Release/ReleaseParts.hpp"
#include "TarvoCore/App/LicensesController.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include "TarvoCore/ControllerTestSupport.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using namespace tarvo::test;

TEST(Keyboard, TabLeavesTheReleaseNotesForTheSwitchesAfterThem) {
    application();
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* notes = new ReleaseNotesEditor("Fixes", {});
    auto* critical = new QCheckBox("Critical");
    layout->addWidget(notes);
    layout->addWidget(critical);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    notes->editor()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(notes->editor(), Qt::Key_Tab);
    EXPECT_TRUE(critical->hasFocus());
    EXPECT_EQ(notes->editor()->toPlainText(), "Fixes"); // no tab typed
}

TEST(Keyboard, TabLeavesTheLicenceTable) {
    application();
    ServiceSession session;
    const Uuid appID = session.addApp();
    const ProductResponse pro =
        session.client->createProduct({.name = "Pro", .identifier = "pro", .deviceLimit = 2}, appID);
    for (const char* email : {"ann@example.com", "bob@example.com"})
        session.client->issueLicense({.customerEmail = email, .neverExpires = true}, appID, pro.id);
    TaskRunner calls;
    auto model = std::make_shared<LicensesViewModel>(
        std::make_shared<LicensesController>(session.client, appID), blockingRunner(calls));
    LicensesView view(model);
    view.resize(820, 520);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    model->load();
    ASSERT_TRUE(processEventsUntil([&] { return !model->busy() && model->licenses().size() == 2; }));
    QTableView* table = view.table();
    table->setFocus(Qt::TabFocusReason);
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_FALSE(table->hasFocus());
    // And Shift+Tab from there comes back to it, and goes on again to the search field before it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(table->hasFocus());
    QTest::keyClick(table, Qt::Key_Backtab);
    EXPECT_FALSE(table->hasFocus());
}

TEST(Keyboard, AnOptionCardShowsTheFocusAndReturnOrEnterChoosesIt) {
    application();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        std::vector<AppType> chosen;
        AppTypeSelector selector([&](AppType type) { chosen.push_back(type); });
        selector.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&selector));
        QPushButton* card = selector.card(AppType::s3);
        ASSERT_NE(card, nullptr);
        auto* ring = card->findChild<QWidget*>("focusRing");
        ASSERT_NE(ring, nullptr);
        EXPECT_FALSE(ring->isVisible());
        card->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(ring->isVisible());
        QTest::keyClick(card, key);
        EXPECT_THAT(chosen, ::testing::ElementsAre(AppType::s3));
        selector.card(AppType::tarvo)->setFocus(Qt::TabFocusReason);
        EXPECT_FALSE(ring->isVisible());
    }
}

TEST(Keyboard, HeaderButtonsShowWhenTheyHaveTheFocus) {
    application();
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* save = new HeaderButton("Save");
    auto* remove = new HeaderHoverButton("trash", "Delete");
    auto* other = new QLineEdit;
    for (QWidget* widget : std::initializer_list<QWidget*>{save, remove, other})
        layout->addWidget(widget);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    for (QPushButton* button : std::initializer_list<QPushButton*>{save, remove}) {
        SCOPED_TRACE(button->text().toStdString() + button->toolTip().toStdString());
        other->setFocus(Qt::TabFocusReason);
        const QImage unfocused = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        EXPECT_NE(button->grab().toImage(), unfocused);
    }
}

} // namespace
} // namespace tarvo
