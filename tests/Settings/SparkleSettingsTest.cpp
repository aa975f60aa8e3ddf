/*
 * Checks the Sparkle settings page and the pieces it is built from: filling the setup text,
 * reading the public key from the keychain, and the text boxes. The page test runs the whole path:
 * a keychain without a key, a click that generates one, then the instructions box and its copy
 * button. Keychain work happens off the UI thread there, so the test pumps events until a state
 * arrives instead of checking at once. The clipboard, clock and keychain are in-memory doubles
 * handed to the page, which keeps time and copied text under the test's control.
 */
#include "Ed25519/KeyBytes.hpp"
#include "Ed25519/PrivateKey.hpp"
#include "Settings/SigningKey/AppKeySettingsView.hpp"
#include "Settings/Sparkle/LLMInstructionsBox.hpp"
#include "Settings/Sparkle/SparkleSettingsView.hpp"
#include "Settings/Sparkle/SparkleTextBoxes.hpp"
#include "TarvoCLI/MemoryKeyChain.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

#include <atomic>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using test::fromHex;
using test::MemoryKeyChain;

// 64 hex digits, so 32 bytes. Both key forms stored below are built from this seed and must
// therefore give the same public key.
const std::vector<std::uint8_t> seed =
    fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const std::vector<std::uint8_t> publicKey =
    fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
// The text expected for either key form: 32 bytes become 44 Base64 characters, the last one
// padding.
const std::string publicKeyText = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

// Placeholders match by exact case and double braces, and repeated ones are all filled.
TEST(SetupInstructions, FillsEveryPlaceholderAndNothingElse) {
    const QString text = "Feed {{APPCAST_URL}} and {{APPCAST_URL}}; key {{PUBLIC_KEY}} / {{PUBLIC_KEY}}; "
                         "{{public_key}} {APPCAST_URL} *kept*";
    // The asterisks, brackets and ampersand would change if the value were escaped or read as
    // markup; it has to arrive unchanged.
    const QString url = "https://example.com/app_cast.xml?channel=*beta*&x=[1]";
    EXPECT_EQ(fillSetupInstructions(text, url, "KEY="),
              "Feed " + url + " and " + url + "; key KEY= / KEY=; {{public_key}} {APPCAST_URL} *kept*");
}

TEST(SetupInstructions, TheShippedTemplateCarriesBothValues) {
    test::application();
    const QString filled =
        setupInstructions(Url::constant("https://downloads.example.com/appcast.xml"), publicKeyText);
    EXPECT_TRUE(filled.contains("SUFeedURL"));
    EXPECT_TRUE(filled.contains("https://downloads.example.com/appcast.xml"));
    EXPECT_TRUE(filled.contains(QString::fromStdString(publicKeyText)));
    // Leftover braces would mean that the template has a placeholder which the filling does not
    // know.
    EXPECT_FALSE(filled.contains("{{"));
}

TEST(SparkleSettings, ThePublicKeyIsReadOnlyFromAUsableKey) {
    const std::string app = "com.example.App";
    MemoryKeyChain keyChain;
    EXPECT_EQ(storedPublicKey(keyChain, app), std::nullopt);
    // Bytes are present here but form no usable key, which has to read the same as having no key.
    keyChain.appKeys[app] = SecretBytes(std::vector<std::uint8_t>(64, 1));
    EXPECT_EQ(storedPublicKey(keyChain, app), std::nullopt);
    keyChain.appKeys[app] = SecretBytes(seed);
    EXPECT_EQ(storedPublicKey(keyChain, app), publicKeyText);
    // The legacy form is made from the seed and the public key together, and gives the same text
    // as the bare seed.
    keyChain.appKeys[app] = SecretBytes(test::legacyFromSeed(seed, publicKey));
    EXPECT_EQ(storedPublicKey(keyChain, app), publicKeyText);
    // The usable key is still stored, so the empty result comes from the failing read alone.
    keyChain.readFailure = KeychainError::invalidBase64Encoding();
    EXPECT_EQ(storedPublicKey(keyChain, app), std::nullopt);
}

TEST(SparkleSettingsView, ShowsTheInstructionsOnceTheAppHasAKeyAndCopiesThemFilled) {
    test::application();
    test::RecordingClipboard clipboard;
    test::ManualClock clock;
    auto keyChain = std::make_shared<MemoryKeyChain>();
    LocalApp local = LocalApp::mock();
    const App app(local);
    // A keychain that is slow or locked must never hold the window: no call on the UI thread.
    // Counted until the test reads the keychain itself; the counter is shared with the workers.
    std::atomic<int> callsOnUiThread = 0;
    std::atomic<bool> counting = true;
    // Runs on whichever thread calls the keychain, hence the atomics. A call counts if that thread
    // is the one qApp lives on.
    keyChain->onCall = [&] {
        if (counting && QThread::currentThread() == qApp->thread())
            ++callsOnUiThread;
    };
    SparkleSettingsView page(app, keyChain, nullptr, clipboard, clock);
    // In Qt a child's isVisible() is true only while its ancestors are shown too, so the
    // visibility checks below need a shown page.
    page.show();
    auto* feed = page.findChild<FeedURLTextBox*>("feedURLBox");
    ASSERT_NE(feed, nullptr);
    // No events have been processed yet: the feed URL must not wait for the keychain.
    EXPECT_EQ(feed->row()->displayedText(), QString::fromStdString(local.appcastURL().text()));
    using Kind = AppKeySettingsModel::KeyState::Kind;
    ASSERT_TRUE(
        test::processEventsUntil([&] { return page.keySettings()->model().state().kind != Kind::loading; }));
    // Without a key the box does not exist at all, rather than being hidden.
    EXPECT_EQ(page.instructionsBox(), nullptr);
    EXPECT_EQ(page.findChild<QLabel*>("noKeyText")->isVisible(), true);

    page.findChild<QPushButton*>("generateKey")->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return page.instructionsBox() != nullptr; }));
    QCoreApplication::processEvents(); // a widget added to a shown page shows from the event loop
    EXPECT_EQ(callsOnUiThread, 0);
    counting = false;
    auto* box = static_cast<LLMInstructionsBox*>(page.instructionsBox());
    box->copySlot()->button()->click();
    ASSERT_EQ(clipboard.contents.size(), 1u);
    // The generated key is not known beforehand, so the expected value is read back from the
    // keychain.
    const auto key = storedPublicKey(*keyChain, local.bundleIdentifier);
    ASSERT_TRUE(key);
    EXPECT_TRUE(clipboard.contents[0].contains(QString::fromStdString(*key)));
    EXPECT_TRUE(clipboard.contents[0].contains(QString::fromStdString(local.appcastURL().text())));
    EXPECT_TRUE(box->findChild<QLabel*>("copiedMark")->isVisible());
    // Moving the manual clock brings the copy button back in place of the mark without a real
    // wait.
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(box->copySlot()->button()->isVisible());
}

TEST(SparkleTextBoxes, ShowTheirValuesUnchanged) {
    test::application();
    const ServerApp server = ServerApp::mock();
    FeedURLTextBox feed(App(server).appcastURL());
    EXPECT_EQ(feed.row()->displayedText(), QString::fromStdString(App(server).appcastURL().text()));
    // The leading blank shows that the box does not trim its value.
    PublicKeyTextBox key(" " + publicKeyText);
    EXPECT_EQ(key.row()->displayedText(), QString::fromStdString(" " + publicKeyText));
}

} // namespace
} // namespace tarvo
