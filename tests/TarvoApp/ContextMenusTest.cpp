/*
 * Builds the context menus of a product and a release, then runs their items through perform with
 * a recording clipboard and a recording opener, so the tests can read what each item did. The
 * clipboard keeps copied text in contents and copied addresses in urls, and the tests check that a
 * checkout link arrives as the first and a download link as the second.
 */
#include "MainViewFixtures.hpp"

#include "Platform/PreferencesSuite.hpp"
#include "TarvoApp/MainView/ContextMenus.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

class RecordingOpener final : public UrlOpener {
public:
    std::vector<QUrl> opened;

protected:
    bool openWebAddress(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
};

std::vector<QString> titlesOf(const std::vector<ContextMenuItem>& items) {
    std::vector<QString> out;
    for (const auto& item : items)
        out.push_back(item.title);
    return out;
}

TEST(ProductContextMenu, CopiesTheCheckoutLinkAsTextAndOpensIt) {
    // Set before the menu is built, because the expected link starts with this address. The id
    // below is given in lower case and comes out in upper case in the link.
    PreferencesSuite::standard().setString("serverURL", "https://staging.example:8443");
    Product pro = product("Pro");
    pro.id = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    auto items = productContextMenu(pro);
    EXPECT_THAT(titlesOf(items), ::testing::ElementsAre("Copy Checkout Link", "Open Checkout In Browser"));

    RecordingClipboard clipboard;
    RecordingOpener opener;
    for (const auto& item : items)
        perform(item, clipboard, opener);
    const QString link = "https://staging.example:8443/v1/checkout/0F8FAD5B-D9CB-469F-A165-70867728950E";
    EXPECT_THAT(clipboard.contents, ::testing::ElementsAre(link));
    EXPECT_TRUE(clipboard.urls.empty());
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].toString(), link);
}

TEST(ReleaseContextMenu, OffersNothingWithoutADownloadAndCopiesItAsAnAddress) {
    Release bare = release(1);
    bare.downloadURL.reset();
    EXPECT_TRUE(releaseContextMenu(bare).empty());

    Release hosted = release(2);
    hosted.downloadURL = Url::parse("https://cdn.example.com/My%20App-2.dmg");
    auto items = releaseContextMenu(hosted);
    EXPECT_THAT(titlesOf(items), ::testing::ElementsAre("Download", "Copy Download Link"));
    RecordingClipboard clipboard;
    RecordingOpener opener;
    for (const auto& item : items)
        perform(item, clipboard, opener);
    ASSERT_EQ(clipboard.urls.size(), 1u);
    // FullyEncoded keeps the %20; the default toString would show it as a space.
    EXPECT_EQ(clipboard.urls[0].toString(QUrl::FullyEncoded), "https://cdn.example.com/My%20App-2.dmg");
    EXPECT_TRUE(clipboard.contents.empty());
    EXPECT_EQ(opener.opened.size(), 1u);
}

TEST(ReleaseContextMenu, AnAddressThatIsNoWebAddressCanOnlyBeCopied) {
    for (const char* text : {"file:///etc/passwd", "javascript:alert(1)", "smb://share/app.dmg"}) {
        Release odd = release(3);
        odd.downloadURL = Url::parse(text);
        // These texts do parse, so it is the menu that has to turn them down.
        ASSERT_TRUE(odd.downloadURL) << text;
        auto items = releaseContextMenu(odd);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_FALSE(items[0].enabled) << text;
        EXPECT_TRUE(items[1].enabled);
        RecordingClipboard clipboard;
        RecordingOpener opener;
        // The disabled item is performed as well: opening must be refused even then, not just
        // greyed out.
        for (const auto& item : items)
            perform(item, clipboard, opener);
        EXPECT_TRUE(opener.opened.empty()) << text;
        EXPECT_EQ(clipboard.urls.size(), 1u);
    }
}

} // namespace
