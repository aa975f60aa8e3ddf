// The new-API-key sheet from the keyboard: typing right after it opens lands in the name, and
// Return creates the key wherever a click left the focus.

#include "Settings/APIKeys/CreateAPIKeySheet.hpp"
#include "Settings/APIKeys/APIKeysSettingsView.hpp"
#include "TarvoCore/App/APIKeysController.hpp"

#include "TarvoCore/ControllerTestSupport.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using namespace tarvo::test;

TEST(CreateAPIKeySheet, TakesTheNameAtOnceAndReturnCreatesAfterAScopeClick) {
    application();
    ServiceSession s;
    APIKeysController controller(s.client);
    APIKeysSettingsView page(controller);
    page.show();
    ASSERT_TRUE(processEventsUntil([&] { return !controller.isLoading(); }));
    page.findChild<QPushButton*>("newKey")->click();
    CreateAPIKeySheet* sheet = nullptr;
    ASSERT_TRUE(
        processEventsUntil([&] { return (sheet = page.findChild<CreateAPIKeySheet*>()) != nullptr; }));

    // Typed right after opening, wherever the keyboard is; the space types a space, it closes nothing.
    // The offscreen platform does not move activation to a new window as a window manager does.
    sheet->activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == sheet; }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "Deploy bot");
    EXPECT_EQ(sheet->findChild<QLineEdit*>("name")->text(), "Deploy bot");
    EXPECT_TRUE(sheet->isVisible());

    auto* full = sheet->findChild<QPushButton*>("scope-full");
    QTest::mouseClick(full, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), full);
    QTest::keyClick(full, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return controller.keys().size() == 1; }));
    EXPECT_EQ(controller.keys()[0].name, "Deploy bot");
    EXPECT_EQ(controller.keys()[0].scope(), APIKeyScope::full);
}

} // namespace
} // namespace tarvo
