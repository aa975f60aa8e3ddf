/*
 * Drives the licensing settings model without a service: the save function handed to it records
 * each outgoing app record and keeps the reply callback, so a test decides when and how a save
 * ends. Success marks run out on a manual clock. The tests follow a secret from its field, through
 * the comparison with the stored value, into the sent record, and back from the answer into the
 * field.
 */
#include "Settings/Licensing/LicensingSettingsModel.hpp"

#include "TarvoCore/Extensions/ServiceURL.hpp"

#include "TarvoUI/UiTestSupport.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using Button = LicensingSettingsModel::ButtonState;

std::optional<SecretText> secret(const char* text) { return SecretText(text); }

// Both secrets are explicit parameters because an absent secret and an empty one are different
// cases. The public key is cleared, so a snippet appears once a test has supplied a key.
ServerApp app(std::optional<SecretText> key, std::optional<SecretText> webhook) {
    ServerApp out = ServerApp::mock();
    out.bundleIdentifier = "com.example.Demo";
    out.stripeSecretKey = std::move(key);
    out.stripeWebhookSecret = std::move(webhook);
    out.stripeManagedPayments = false;
    out.licensePublicKey.reset();
    return out;
}

/// Records each save and answers when the test says.
struct Saves {
    // Entry i here and entry i of the replies belong to the same save, which ends when that reply
    // is called with a record or an error.
    std::vector<ServerApp> sent;
    std::vector<LicensingSettingsModel::SaveReply> replies;
    // The returned function points back at this object, which must therefore outlive the model and
    // stay where it is.
    LicensingSettingsModel::Save save() {
        return [this](const ServerApp& record, LicensingSettingsModel::SaveReply reply) {
            sent.push_back(record);
            replies.push_back(std::move(reply));
        };
    }
};

TEST(LicensingSettingsModel, ChangedValueSendsOnlyWhatTheUserChanged) {
    struct Case {
        const char* field;
        std::optional<SecretText> stored;
        std::optional<SecretText> sent;
    } cases[] = {
        {"", std::nullopt, std::nullopt},       {"", secret(""), std::nullopt},
        {"sk_1", secret("sk_1"), std::nullopt}, {"sk_2", secret("sk_1"), secret("sk_2")},
        {"", secret("sk_1"), secret("")},       {" sk_1 ", secret("sk_1"), secret(" sk_1 ")},
        {"   ", std::nullopt, secret("   ")},
    };
    // An absent stored value compares like an empty one, so an empty field against either sends
    // nothing, while an empty field against sk_1 is a change and sends the empty text. The
    // comparison is exact: sk_1 with a space on each side counts as changed and goes out
    // untrimmed.
    for (const Case& c : cases)
        EXPECT_EQ(LicensingSettingsModel::changedValue(SecretText(c.field), c.stored), c.sent) << c.field;
}

TEST(LicensingSettingsModel, SaveHandsOnTheEditedRecordAndShowsWhatTheServiceReturned) {
    test::ManualClock clock;
    Saves saves;
    auto page = std::make_shared<LicensingSettingsModel>(app(secret("sk_live_old"), std::nullopt),
                                                         saves.save(), clock);
    page->setStripeManagedPayments(true);
    page->save();
    ASSERT_EQ(saves.sent.size(), 1u);
    EXPECT_FALSE(saves.sent[0].stripeSecretKey); // unchanged fields carry nothing
    EXPECT_FALSE(saves.sent[0].stripeWebhookSecret);
    EXPECT_TRUE(saves.sent[0].stripeManagedPayments);
    EXPECT_EQ(page->buttonState(), Button::loading);
    // The first reply is still held, so this press meets the loading button and must not send a
    // second record.
    page->save();
    EXPECT_EQ(saves.sent.size(), 1u);

    // The answer has no secret key, which empties that field, and its false for managed payments
    // must not turn the switch back.
    ServerApp returned = app(std::nullopt, secret("whsec_new"));
    returned.licensePublicKey = "PUBKEY";
    saves.replies[0](returned, nullptr);
    EXPECT_EQ(page->buttonState(), Button::done);
    EXPECT_EQ(page->stripeSecretKey(), SecretText(""));
    EXPECT_EQ(page->stripeWebhookSecret(), SecretText("whsec_new"));
    EXPECT_TRUE(page->stripeManagedPayments()); // the switch keeps what it shows
    EXPECT_TRUE(page->integrationSnippet());    // the key arrived with the answer
    // The done mark is still up and blocks this press too; it goes once a full second has passed
    // on the clock.
    page->save();
    EXPECT_EQ(saves.sent.size(), 1u);
    clock.advance(1s);
    EXPECT_EQ(page->buttonState(), Button::idle);

    // The field emptied while a value is stored goes as the empty text; a failure keeps the edits.
    page->setStripeWebhookSecret(SecretText(""));
    page->setStripeSecretKey(SecretText("  "));
    page->save();
    ASSERT_EQ(saves.sent.size(), 2u);
    EXPECT_EQ(saves.sent[1].stripeWebhookSecret, secret(""));
    EXPECT_EQ(saves.sent[1].stripeSecretKey, secret("  "));
    saves.replies[1](std::nullopt, std::make_exception_ptr(Error("Invalid Stripe key.")));
    EXPECT_TRUE(page->error());
    EXPECT_EQ(page->buttonState(), Button::idle);
    EXPECT_EQ(page->stripeSecretKey(), SecretText("  "));
    // The failure leaves the stored secret in place, so the emptied field still differs from it
    // and still counts as an edit.
    EXPECT_EQ(page->serverApp().stripeWebhookSecret, secret("whsec_new"));
    page->clearError();
    EXPECT_FALSE(page->error());
}

TEST(LicensingSettingsModel, StoredCopiesOfTheRecordNeverCarryTheSecrets) {
    auto page =
        std::make_shared<LicensingSettingsModel>(app(secret("sk_live_1"), secret("whsec_1")),
                                                 [](const ServerApp&, LicensingSettingsModel::SaveReply) {});
    page->setStripeSecretKey(SecretText("sk_live_2"));
    const std::string encoded = Json(page->editedRecord()).dump();
    // Searching for the shared prefix catches the stored sk_live_1 as well as the typed sk_live_2.
    EXPECT_THAT(encoded, testing::Not(testing::HasSubstr("sk_live")));
    EXPECT_THAT(encoded, testing::Not(testing::HasSubstr("whsec")));
}

TEST(LicensingSettingsModel, SnippetAndWebhookAddress) {
    ServerApp record = app(std::nullopt, std::nullopt);
    auto none = std::make_shared<LicensingSettingsModel>(record, nullptr);
    EXPECT_FALSE(none->integrationSnippet());
    // Comparing with the URL builder alone would miss a changed path inside the builder, so the
    // literal ending is checked as well.
    EXPECT_EQ(none->webhookURL().toStdString(), ServiceURL::stripeWebhookURL("com.example.Demo").text());
    EXPECT_THAT(none->webhookURL().toStdString(), testing::EndsWith("v1/webhooks/stripe/com.example.Demo"));

    // The key goes in as it is, quotation marks included; an empty key still gives the code.
    for (const std::string key : {"", "MCow\"BQ"}) {
        record.licensePublicKey = key;
        EXPECT_EQ(*std::make_shared<LicensingSettingsModel>(record, nullptr)->integrationSnippet(),
                  "let licensing = try! TarvoLicensing(\n"
                  "    publicKey: \"" +
                      key +
                      "\",\n"
                      "    bundleIdentifier: \"com.example.Demo\",\n"
                      ")");
    }
}

} // namespace
} // namespace tarvo
