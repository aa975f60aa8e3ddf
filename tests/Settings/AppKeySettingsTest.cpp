/*
 * Tests the settings of an app's update signing key, first the model over an in-memory keychain
 * and then the Qt view on top of it. Loading turns the keychain's content into a state. Generating
 * and importing write at once when no key is there, but wait for a confirmation when one is
 * present or could not be read. A successful write updates the state and reports the new public
 * key through the change callback, while a failed one leaves both alone.
 */
#include "Ed25519/KeyBytes.hpp"
#include "Ed25519/PrivateKey.hpp"
#include "Platform/Base64.hpp"
#include "Settings/SigningKey/AppKeySettingsModel.hpp"
#include "Settings/SigningKey/AppKeySettingsView.hpp"
#include "TarvoCLI/MemoryKeyChain.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/ErrorText.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using test::fromHex;
using test::legacyFromSeed;
using test::MemoryKeyChain;
using Kind = AppKeySettingsModel::KeyState::Kind;
using Confirmation = AppKeySettingsModel::Confirmation;

// The keychain files keys under this name, so tests look up appKeys and publicKeys with it.
const std::string app = "com.example.App";
// RFC 8032, section 7.1, test 1.
const std::vector<std::uint8_t> seed =
    fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
// The public key that belongs to the seed above. Having it as a fixed value lets tests check the
// derived key against a known answer.
const std::vector<std::uint8_t> publicKey =
    fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
// The same bytes as the seed, in Base64: 32 bytes fill ten groups of three and leave two, which
// gives 44 characters with one "=" at the end.
const std::string seedText = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=";
const std::string publicKeyText = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

// The model works on the keychain, and its callback writes to the list of changes, so both are
// declared before it. The callback captures this object, which therefore must stay where it was
// built.
struct Page {
    MemoryKeyChain keyChain;
    std::vector<std::optional<std::string>> changes;
    AppKeySettingsModel model{app, keyChain,
                              [this](const std::optional<std::string>& key) { changes.push_back(key); }};
};

// Goes through the same function that words the alerts, so the tests compare the text a user would
// read.
std::string message(const std::exception_ptr& error) { return alertMessage(error).toStdString(); }

TEST(AppKeySettings, AMissingKeyIsTheNoKeyStateWithoutError) {
    Page page;
    // Until loadKey runs, the state is loading, which keeps "not looked yet" apart from "no key".
    EXPECT_EQ(page.model.state().kind, Kind::loading);
    page.model.loadKey();
    EXPECT_EQ(page.model.state().kind, Kind::noKey);
    EXPECT_FALSE(page.model.error());
    EXPECT_FALSE(page.model.showsHeaderAccessory());
    EXPECT_FALSE(page.model.hasGlobalKey());
}

TEST(AppKeySettings, ShowsTheStoredKeyInBothFormsWithItsPublicKey) {
    const std::vector<std::uint8_t> legacy = legacyFromSeed(seed, publicKey);
    for (const auto& stored : {seed, legacy}) {
        Page page;
        page.keyChain.appKeys[app] = SecretBytes(stored);
        page.model.loadKey();
        ASSERT_EQ(page.model.state().kind, Kind::present);
        EXPECT_EQ(page.model.state().publicKey, publicKeyText);
        // Base64 turns three bytes into four characters: 32 bytes need 11 groups, so 44
        // characters, and the 96 bytes of the older form need 32 groups, so 128.
        EXPECT_EQ(page.model.state().privateKey.size(), stored.size() == 32 ? 44u : 128u);
        EXPECT_TRUE(page.model.showsHeaderAccessory());
        // Loading is not a change of the key.
        EXPECT_TRUE(page.changes.empty());
    }
}

TEST(AppKeySettings, ImportsPastedKeysAndStoresThemUnchanged) {
    const std::vector<std::uint8_t> legacy = legacyFromSeed(seed, publicKey);
    for (const auto& raw : {seed, legacy}) {
        Page page;
        page.model.loadKey();
        page.model.requestImport();
        EXPECT_TRUE(page.model.isImportPresented());
        page.model.setPrivateKeyToImport(PrivateKey(raw).baseEncoding());
        page.model.confirmImport();
        EXPECT_FALSE(page.model.isImportPresented());
        EXPECT_FALSE(page.model.error());
        // The bytes are kept as pasted. A key in the older form stays 96 bytes long and is not cut
        // down to its seed, though both forms lead to the same public key.
        EXPECT_EQ(page.keyChain.appKeys.at(app).reveal(), raw);
        EXPECT_EQ(page.keyChain.publicKeys.at(app), publicKey);
        EXPECT_EQ(page.model.state().publicKey, publicKeyText);
        EXPECT_EQ(page.changes, (std::vector<std::optional<std::string>>{publicKeyText}));
        // The text holds a private key, so it must not linger in the model once the import is
        // done.
        EXPECT_EQ(page.model.privateKeyToImport(), "");
    }
}

TEST(AppKeySettings, RefusedPastesReportAndKeepTheOldKeyAndTheText) {
    const PrivateKey stranger;
    // The first text decodes well but has the wrong length. The second has a leading space, which
    // shows that pasted text is not trimmed. The third has a valid length, but its public half
    // belongs to another key. An empty message means that only the presence of an error is
    // checked, not its wording.
    const struct {
        const char* name;
        std::string pasted;
        std::string message;
    } cases[] = {
        {"64 bytes", base64Encode(std::vector<std::uint8_t>(64, 7)),
         "An update key is 32 bytes, or 96 in the older form; this one is 64."},
        {"not Base64", " " + seedText, "The pasted key is not valid Base64 text."},
        {"legacy key with a foreign public half",
         base64Encode(legacyFromSeed(seed, stranger.publicKey().rawRepresentation())), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        const PrivateKey old;
        page.keyChain.appKeys[app] = SecretBytes(old.rawRepresentation());
        page.model.loadKey();
        page.model.requestImport();
        page.model.setPrivateKeyToImport(c.pasted);
        page.model.confirmImport();
        // A key is already present, yet the error is there without any confirmation: the pasted
        // text is checked before the user is asked about replacing the old key.
        ASSERT_TRUE(page.model.error());
        if (!c.message.empty()) {
            EXPECT_EQ(message(page.model.error()), c.message);
        }
        EXPECT_EQ(page.keyChain.appKeys.at(app).reveal(), old.rawRepresentation());
        EXPECT_EQ(page.model.state().privateKey, old.baseEncoding());
        // The refused text stays in the field, so the user can correct it.
        EXPECT_EQ(page.model.privateKeyToImport(), c.pasted);
        EXPECT_TRUE(page.changes.empty());
    }
}

TEST(AppKeySettings, AStoredKeyOfTheWrongSizeSaysWhatIsWrong) {
    Page page;
    page.keyChain.appKeys[app] = SecretBytes(std::vector<std::uint8_t>(64, 7));
    page.model.loadKey();
    // The state equals that of a missing key; only the error tells the two apart.
    EXPECT_EQ(page.model.state().kind, Kind::noKey);
    EXPECT_EQ(message(page.model.error()),
              "An update key is 32 bytes, or 96 in the older form; this one is 64.");
}

TEST(AppKeySettings, CancellingTheImportEmptiesThePastedText) {
    Page page;
    page.model.loadKey();
    page.model.requestImport();
    page.model.setPrivateKeyToImport(seedText);
    page.model.cancelImport();
    EXPECT_FALSE(page.model.isImportPresented());
    EXPECT_EQ(page.model.privateKeyToImport(), "");
    EXPECT_TRUE(page.keyChain.appKeys.empty());
}

TEST(AppKeySettings, GeneratingAsksFirstOnlyWhenAKeyIsPresent) {
    Page page;
    page.model.loadKey();
    page.model.requestGenerate();
    EXPECT_EQ(page.model.confirmation(), Confirmation::none);
    ASSERT_EQ(page.model.state().kind, Kind::present);
    // A copy, not a reference: a reference would follow the entry when it is replaced, and the
    // comparisons below could no longer notice a new key.
    const auto first = page.keyChain.appKeys.at(app);
    EXPECT_EQ(first.reveal().size(), 32u);
    EXPECT_EQ(page.model.state().privateKey, base64Encode(first.reveal()));

    page.model.requestGenerate();
    EXPECT_EQ(page.model.confirmation(), Confirmation::generate);
    page.model.cancelConfirmation();
    EXPECT_EQ(page.keyChain.appKeys.at(app), first);

    page.model.requestGenerate();
    page.model.acceptConfirmation();
    EXPECT_EQ(page.model.confirmation(), Confirmation::none);
    EXPECT_NE(page.keyChain.appKeys.at(app), first);
    // The first generation and the confirmed one count; the cancelled one in between must not.
    EXPECT_EQ(page.changes.size(), 2u);
}

TEST(AppKeySettings, AnUnreadableKeyIsReportedAndNeverReplacedWithoutAsking) {
    Page page;
    // Reading fails, so the model cannot tell whether a key exists. It must not treat that as an
    // absent key and overwrite what may be there.
    page.keyChain.readFailure = KeychainError::interactionNotAllowed();
    page.model.loadKey();
    EXPECT_EQ(page.model.state().kind, Kind::noKey);
    EXPECT_TRUE(page.model.error());
    EXPECT_TRUE(page.model.isKeyUnreadable());
    // Dismissing the error does not lift the caution: generating still asks first, although the
    // state is noKey.
    page.model.clearError();

    page.model.requestGenerate();
    EXPECT_EQ(page.model.confirmation(), Confirmation::generate);
    page.model.cancelConfirmation();
    page.model.requestImport();
    page.model.setPrivateKeyToImport(seedText);
    page.model.confirmImport();
    EXPECT_EQ(page.model.confirmation(), Confirmation::importPasted);
    page.model.cancelConfirmation();
    EXPECT_EQ(page.keyChain.writes, 0);

    page.keyChain.readFailure.reset();
    // The text is not set again, so the stored seed shows that cancelling the confirmation, unlike
    // cancelling the import, kept what was pasted.
    page.model.requestImport();
    page.model.confirmImport();
    page.model.acceptConfirmation();
    EXPECT_EQ(page.keyChain.appKeys.at(app).reveal(), seed);
    EXPECT_FALSE(page.model.isKeyUnreadable());
}

TEST(AppKeySettings, AFailedWriteKeepsTheStateAndReportsIt) {
    Page page;
    page.model.loadKey();
    // Set after loading, so that only the write can fail.
    page.keyChain.writeFailure = KeychainError::unableToStoreItem(-61);
    page.model.requestGenerate();
    EXPECT_TRUE(page.model.error());
    EXPECT_EQ(page.model.state().kind, Kind::noKey);
    EXPECT_TRUE(page.changes.empty());
}

TEST(AppKeySettings, ImportsSparklesOwnKeyOnlyWhenItIsThere) {
    Page page;
    page.model.loadKey();
    EXPECT_FALSE(page.model.hasGlobalKey());

    page.keyChain.sparkleToolKey = SecretBytes(std::vector<std::uint8_t>{1, 2, 3});
    page.model.loadKey();
    // Offered whatever the item holds; bytes that make no key are reported when imported.
    EXPECT_TRUE(page.model.hasGlobalKey());
    page.model.requestImportFromSparkle();
    EXPECT_EQ(message(page.model.error()),
              "An update key is 32 bytes, or 96 in the older form; this one is 3.");
    EXPECT_TRUE(page.keyChain.appKeys.empty());
    page.model.clearError();

    page.keyChain.sparkleToolKey = SecretBytes(legacyFromSeed(seed, publicKey));
    // No key is stored yet, as the three bytes were refused, so this import runs without asking.
    page.model.requestImportFromSparkle();
    EXPECT_FALSE(page.model.error());
    EXPECT_EQ(page.keyChain.appKeys.at(app).reveal().size(), 96u);
    EXPECT_EQ(page.model.state().publicKey, publicKeyText);

    // With a key present the import asks first.
    page.model.requestImportFromSparkle();
    EXPECT_EQ(page.model.confirmation(), Confirmation::importFromSparkle);
    page.model.acceptConfirmation();
    // One report for each completed import, even though the second one stored the same key again.
    EXPECT_EQ(page.changes.size(), 2u);
}

TEST(AppKeySettingsView, GeneratesFromTheNoKeyRowAndShowsBothRows) {
    // Qt needs an application object before the first widget is built.
    test::application();
    auto keyChain = std::make_shared<MemoryKeyChain>();
    AppKeySettingsView view(app, keyChain);
    view.show();
    using Kind = AppKeySettingsModel::KeyState::Kind;
    // The test never calls loadKey here; it processes events until the view has loaded the key by
    // itself, and fails if that does not happen.
    ASSERT_TRUE(test::processEventsUntil([&] { return view.model().state().kind == Kind::noKey; }));
    auto* generate = view.findChild<QPushButton*>("generateKey");
    ASSERT_NE(generate, nullptr);
    EXPECT_TRUE(generate->isVisible());
    // The keychain holds no key of Sparkle's tool, so there is nothing to offer.
    EXPECT_FALSE(view.findChild<QPushButton*>("importFromSparkle")->isVisible());
    generate->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return view.model().state().kind == Kind::present; }));
    ASSERT_EQ(keyChain->appKeys.count(app), 1u);
    auto* publicRow = view.findChild<TextCopyRow*>("publicKeyRow");
    ASSERT_NE(publicRow, nullptr);
    EXPECT_EQ(publicRow->displayedText().size(), 44);
    auto* privateRow = view.findChild<TextCopyRow*>("privateKeyRow");
    // The private key is masked with as many asterisks as its Base64 text has characters, so the
    // row shows its length but not its content.
    EXPECT_EQ(privateRow->displayedText(), QString(44, '*'));
    EXPECT_TRUE(view.findChild<QWidget*>("signingKeyMenu")->isVisible());
}

TEST(AppKeySettingsView, APastedKeyOfTheWrongSizeIsReportedInWords) {
    test::application();
    auto keyChain = std::make_shared<MemoryKeyChain>();
    AppKeySettingsView view(app, keyChain);
    view.show();
    // The click must return with the dialog open. A dialog run by exec() would block here, and the
    // lines that fill it in would not be reached.
    view.findChild<QPushButton*>("importKey")->click();
    auto* dialog = view.findChild<QDialog*>("importKeyAlert");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("privateKeyField")
        ->setText(QString::fromStdString(base64Encode(std::vector<std::uint8_t>(64, 7))));
    dialog->findChild<QPushButton*>("importButton")->click();
    auto* alert = view.findChild<ErrorAlert*>();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->isPresented());
    EXPECT_EQ(*alert->message(), "An update key is 32 bytes, or 96 in the older form; this one is 64.");
    EXPECT_TRUE(keyChain->appKeys.empty());
}

} // namespace
} // namespace tarvo
