/*
 * Clicks the beta switch in a shown ReleaseView and reads the labels of the information card after
 * each click, to prove that the channel row follows the unsaved edit. The save callback counts its
 * calls and must end at zero.
 */
#include "MainViewFixtures.hpp"

#include "TarvoApp/Release/ReleaseParts.hpp"
#include "TarvoApp/Release/ReleaseView.hpp"

#include "TarvoUI/UiTestSupport.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using namespace tarvo::test;

/// The texts of the information card, in order.
QStringList cardTexts(const ReleaseView& view) {
    // Widgets dropped with deleteLater live until this event is delivered. Without it the search
    // below could also find labels of the old card and report both "nightly" and "beta".
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // a card replaced is gone
    QStringList texts;
    for (const QLabel* label : view.findChild<QWidget*>("informationCard")->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

TEST(ReleaseView, TheChannelRowFollowsTheBetaSwitchBeforeAnySave) {
    application();
    int saves = 0;
    RecordingClipboard clipboard;
    ReleaseView view(std::make_unique<ReleaseViewModel>(
                         release(3, "", "nightly"), std::vector<Release>{},
                         Url::constant("https://example.com/appcast.xml"),
                         [&](const Release&, const Release& r, MainViewDelegate::Reply<Release> reply,
                             MainViewDelegate::LockWait) {
                             ++saves;
                             reply({r, nullptr});
                         },
                         [](const Release&, MainViewDelegate::Done, MainViewDelegate::LockWait) {}),
                     clipboard);
    view.show();
    EXPECT_THAT(cardTexts(view), testing::IsSupersetOf({QString("Channel"), QString("nightly")}));

    QAbstractButton* beta = view.findChild<ReleaseOptionCard*>("option.beta")->toggle();
    QTest::mouseClick(beta, Qt::LeftButton);
    EXPECT_THAT(cardTexts(view), testing::IsSupersetOf({QString("Channel"), QString("beta")}));
    EXPECT_THAT(cardTexts(view), testing::Not(testing::Contains(QString("nightly"))));

    // The second click clears the channel instead of restoring "nightly", so the whole row goes.
    QTest::mouseClick(beta, Qt::LeftButton);
    EXPECT_THAT(cardTexts(view), testing::Not(testing::Contains(QString("Channel"))));
    EXPECT_EQ(saves, 0);
    // No channel is still a difference from the loaded "nightly", hence the release counts as
    // changed although the switch is back off.
    EXPECT_TRUE(view.model().isChanged());
}

} // namespace
} // namespace tarvo
