// These tests run inside a private D-Bus session with a keyring of their own (see
// tests/support/with-keyring), so they read and write a real Secret Service.

#include "KeyChain/MacKeyChainStore.hpp"
#include "KeyChain/KeychainError.hpp"
#include "Platform/Base64.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Json.hpp"

#include "support/ChildProcess.hpp"
#include "support/KeyringDaemon.hpp"
#include "support/OwnProcess.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarvo {
namespace {

using Item = std::map<std::string, std::string>;

void parseFields(const std::string& text, std::vector<Item>& items, bool startsItems) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (startsItems && line.starts_with("["))
            items.emplace_back();
        else if (auto equals = line.find(" = "); equals != std::string::npos && !items.empty())
            items.back()[line.substr(0, equals)] = line.substr(equals + 3);
    }
}

/// Every item that `secret-tool` finds for the attributes, as its printed fields ("label",
/// "secret", "attribute.service", ...). The tool prints the attributes on standard error, so
/// they are only told apart when a single item is found.
std::vector<Item> itemsFound(const std::vector<std::string>& attributes) {
    std::vector<std::string> argv{"secret-tool", "search", "--all"};
    argv.insert(argv.end(), attributes.begin(), attributes.end());
    const test::ChildResult result = test::runChild(argv);
    std::vector<Item> items;
    parseFields(result.out, items, true);
    if (items.size() == 1)
        parseFields(result.err, items, false);
    return items;
}

KeychainError::Kind kindOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const KeychainError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no KeychainError";
    return KeychainError::Kind::unknownKeychainError;
}

SecBytes bytes(std::string_view text) { return SecBytes(text.begin(), text.end()); }

TEST(MacKeyChainStore, TokenSetTwiceIsOneItemWithTheSecondValue) {
    MacKeyChainStore& store = MacKeyChainStore::shared();
    store.setAPIToken(SecretText("first-token"));
    store.setAPIToken(SecretText("second-token"));

    EXPECT_EQ(store.getAPIToken().reveal(), "second-token");
    const auto items = itemsFound({"service", MacKeyChainStore::apiTokenService(), "account", "api-token"});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at("secret"), "second-token");
    EXPECT_EQ(items[0].at("label"), "API token for " + MacKeyChainStore::apiTokenService());
    EXPECT_EQ(MacKeyChainStore::apiTokenService(), "tarvo.example");

    store.deleteAPIToken();
    EXPECT_EQ(kindOf([&] { store.getAPIToken(); }), KeychainError::Kind::itemNotFound);
    EXPECT_TRUE(itemsFound({"service", MacKeyChainStore::apiTokenService()}).empty());
}

TEST(MacKeyChainStore, PendingRevocationsAreKeptOneItemEachAndBounded) {
    MacKeyChainStore store;
    EXPECT_TRUE(store.getPendingRevocations().empty());
    EXPECT_EQ(store.setPendingRevocation(SecretText("tok-1")), PendingRevocationKept::added);
    EXPECT_EQ(store.setPendingRevocation(SecretText("tok-1")), PendingRevocationKept::added); // once
    EXPECT_EQ(store.setPendingRevocation(SecretText("tok-2")), PendingRevocationKept::added);
    // Another program (a later run) finds them, oldest first, apart from the API token.
    store.setAPIToken(SecretText("tok-now"));
    EXPECT_THAT(MacKeyChainStore().getPendingRevocations(),
                testing::ElementsAre(SecretText("tok-1"), SecretText("tok-2")));
    const auto items =
        itemsFound({"service", MacKeyChainStore::apiTokenService(), "account", "pending-revocation-1"});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(json::parse(items[0].at("secret")).at("token"), "tok-1");
    EXPECT_EQ(store.getAPIToken().reveal(), "tok-now");

    store.deletePendingRevocation(SecretText("tok-1"));
    store.deletePendingRevocation(SecretText("never-kept"));
    EXPECT_THAT(store.getPendingRevocations(), testing::ElementsAre(SecretText("tok-2")));

    // An entry this version cannot read keeps its place, byte for byte; when every place is
    // taken nothing is kept, and no kept token gives way.
    const SecBytes newer = bytes(R"({"tokenV2":"opaque"})");
    ASSERT_EQ(secItemAdd({{SecKey::itemClass, SecItemClass::genericPassword},
                          {SecKey::service, MacKeyChainStore::apiTokenService()},
                          {SecKey::account, std::string("pending-revocation-1")},
                          {SecKey::valueData, newer}}),
              errSecSuccess);
    EXPECT_EQ(store.setPendingRevocation(SecretText("tok-3")), PendingRevocationKept::added);
    EXPECT_EQ(store.setPendingRevocation(SecretText("tok-4")), PendingRevocationKept::added);
    EXPECT_EQ(store.setPendingRevocation(SecretText("tok-5")), PendingRevocationKept::noRoom);
    EXPECT_EQ(store.unreadablePendingRevocations(), 1u);
    EXPECT_THAT(store.getPendingRevocations(),
                testing::ElementsAre(SecretText("tok-2"), SecretText("tok-3"), SecretText("tok-4")));
    for (const char* token : {"tok-2", "tok-3", "tok-4"})
        store.deletePendingRevocation(SecretText(token));
    for (int place = 2; place <= 4; ++place)
        ASSERT_EQ(secItemAdd({{SecKey::itemClass, SecItemClass::genericPassword},
                              {SecKey::service, MacKeyChainStore::apiTokenService()},
                              {SecKey::account, "pending-revocation-" + std::to_string(place)},
                              {SecKey::valueData, bytes("\xff")}}),
                  errSecSuccess);
    EXPECT_EQ(store.setPendingRevocation(SecretText("tok-6")), PendingRevocationKept::noRoom);
    EXPECT_EQ(store.unreadablePendingRevocations(), 4u);
    EXPECT_TRUE(store.getPendingRevocations().empty());
    SecQuery read{{SecKey::itemClass, SecItemClass::genericPassword},
                  {SecKey::service, MacKeyChainStore::apiTokenService()},
                  {SecKey::account, std::string("pending-revocation-1")},
                  {SecKey::returnData, true}};
    std::optional<SecValue> kept;
    ASSERT_EQ(secItemCopyMatching(read, kept), errSecSuccess);
    EXPECT_EQ(kept, SecValue(newer));
    for (int place = 1; place <= 4; ++place)
        secItemDelete({{SecKey::itemClass, SecItemClass::genericPassword},
                       {SecKey::service, MacKeyChainStore::apiTokenService()},
                       {SecKey::account, "pending-revocation-" + std::to_string(place)}});
    store.deleteAPIToken();
}

TEST(MacKeyChainStore, UpdateKeyRoundTripsWithItsLabelAndAttributes) {
    MacKeyChainStore store;
    const SecretBytes seed(std::vector<std::uint8_t>(32, 0x41));
    const std::vector<std::uint8_t> publicKey(32, 0x07);
    store.setSparklePrivateKey(seed, publicKey, "com.example.App");

    EXPECT_EQ(store.getSparklePrivateKey("com.example.App"), seed);
    // Another program (and a later run) reads the same item.
    EXPECT_EQ(MacKeyChainStore::shared().getSparklePrivateKey(std::string("com.example.App")), seed);

    const auto items = itemsFound({"service", "tarvo.sparkle.com.example.App"});
    ASSERT_EQ(items.size(), 1u);
    const Item& item = items[0];
    EXPECT_EQ(item.at("secret"), base64Encode(seed.reveal()));
    EXPECT_EQ(item.at("label"), "Private key for signing Sparkle updates (com.example.App)");
    EXPECT_EQ(item.at("attribute.account"), "ed25519");
    EXPECT_EQ(item.at("attribute.description"), "private key");
    EXPECT_EQ(item.at("attribute.comment"), base64Encode(publicKey));
    EXPECT_EQ(item.at("attribute.sensitive"), "true");
    EXPECT_EQ(item.at("attribute.permanent"), "true");
    EXPECT_FALSE(item.contains("attribute.protocol"));

    // The legacy 96-byte form is kept as it is, and a second set replaces the first.
    const SecretBytes legacy(std::vector<std::uint8_t>(96, 0x11));
    store.setSparklePrivateKey(legacy, publicKey, "com.example.App");
    EXPECT_EQ(store.getSparklePrivateKey("com.example.App"), legacy);
    EXPECT_EQ(itemsFound({"service", "tarvo.sparkle.com.example.App"}).size(), 1u);

    // Bundle identifiers differing in case are different apps.
    EXPECT_EQ(kindOf([&] { store.getSparklePrivateKey("com.example.app"); }),
              KeychainError::Kind::itemNotFound);
}

TEST(MacKeyChainStore, S3CredentialsRoundTripAsTheirJsonObject) {
    MacKeyChainStore store;
    const S3Credentials credentials{"AKIAEXAMPLE", SecretText("secret/with+chars")};
    store.setS3Credentials(credentials, "com.example.App");
    EXPECT_EQ(store.getS3Credentials("com.example.App"), credentials);

    const auto items = itemsFound({"service", "tarvo.s3.com.example.App", "account", "aws-credentials"});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at("label"), "AWS credentials for com.example.App");
    const Json stored = json::parse(items[0].at("secret"));
    EXPECT_EQ(stored, Json({{"accessKeyID", "AKIAEXAMPLE"}, {"secretAccessKey", "secret/with+chars"}}));

    store.deleteS3Credentials("com.example.App");
    EXPECT_EQ(kindOf([&] { store.getS3Credentials("com.example.App"); }), KeychainError::Kind::itemNotFound);
}

TEST(MacKeyChainStore, MissingItemsAreItemNotFoundWithTheirAccount) {
    MacKeyChainStore store;
    // Deleting what was never stored succeeds.
    store.deleteAPIToken();
    store.deleteSparklePrivateKey("com.example.Never");
    store.deleteS3Credentials("com.example.Never");

    const std::vector<std::pair<std::function<void()>, std::string>> reads{
        {[&] { store.getAPIToken(); }, "api-token"},
        {[&] { store.getSparklePrivateKey("com.example.Never"); }, "ed25519"},
        {[&] { store.getS3Credentials("com.example.Never"); }, "aws-credentials"},
        {[&] { store.getSparklePrivateKey(SparkleAccount{"someone"}); }, "someone"},
    };
    for (const auto& [read, account] : reads) {
        try {
            read();
            ADD_FAILURE() << account << " was found";
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.kind(), KeychainError::Kind::itemNotFound) << account;
            EXPECT_EQ(error.account(), account);
            // An app's own item is named for the app and what stores it, not by its account.
            const std::string text = error.what();
            if (account == "ed25519" || account == "aws-credentials") {
                EXPECT_NE(text.find(" for com.example.Never is in the keychain. `tarvo setup` stores"),
                          std::string::npos)
                    << text;
                EXPECT_EQ(text.find(account), std::string::npos) << text;
            }
        }
    }
}

TEST(MacKeyChainStore, SparkleToolKeyIsOnlyItsOwnServiceWithTheSshProtocol) {
    MacKeyChainStore store;
    const SecretBytes appKey(std::vector<std::uint8_t>(32, 0x01));
    store.setSparklePrivateKey(appKey, {}, "com.example.App");
    EXPECT_EQ(kindOf([&] { store.getSparklePrivateKey(); }), KeychainError::Kind::itemNotFound);
    EXPECT_FALSE(store.hasSparklePrivateKey());

    // The same service and account without the protocol is not the tool's item.
    ASSERT_EQ(secItemAdd({{SecKey::itemClass, SecItemClass::genericPassword},
                          {SecKey::service, std::string(MacKeyChainStore::sparkleToolService)},
                          {SecKey::account, std::string("other")},
                          {SecKey::valueData, bytes(base64Encode(std::string(32, 'x')))}}),
              errSecSuccess);
    EXPECT_EQ(kindOf([&] { store.getSparklePrivateKey(SparkleAccount{"other"}); }),
              KeychainError::Kind::itemNotFound);
    EXPECT_FALSE(store.hasSparklePrivateKey(SparkleAccount{"other"}));

    const std::string toolKey(96, 'k');
    ASSERT_EQ(secItemAdd({{SecKey::itemClass, SecItemClass::genericPassword},
                          {SecKey::service, std::string("https://sparkle-project.org")},
                          {SecKey::account, std::string("ed25519")},
                          {SecKey::protocol, SecProtocol::ssh},
                          {SecKey::valueData, bytes(base64Encode(toolKey))}}),
              errSecSuccess);
    EXPECT_EQ(store.getSparklePrivateKey().reveal(),
              std::vector<std::uint8_t>(toolKey.begin(), toolKey.end()));
    EXPECT_TRUE(store.hasSparklePrivateKey());
}

TEST(MacKeyChainStore, UndecodableValuesAreTheirOwnErrors) {
    const auto add = [](const std::string& service, const std::string& account, SecBytes value) {
        ASSERT_EQ(secItemAdd({{SecKey::itemClass, SecItemClass::genericPassword},
                              {SecKey::service, service},
                              {SecKey::account, account},
                              {SecKey::valueData, std::move(value)}}),
                  errSecSuccess);
    };
    add("tarvo.sparkle.com.example.Bad", "ed25519", bytes("not base64!\n"));
    add(MacKeyChainStore::apiTokenService(), "api-token", SecBytes{0xff, 0xfe, 0x41});
    add("tarvo.s3.com.example.Bad", "aws-credentials", bytes(R"({"accessKeyID":"only"})"));

    MacKeyChainStore store;
    EXPECT_EQ(kindOf([&] { store.getSparklePrivateKey("com.example.Bad"); }),
              KeychainError::Kind::invalidBase64Encoding);
    EXPECT_EQ(kindOf([&] { store.getAPIToken(); }), KeychainError::Kind::unableToDecodeData);
    EXPECT_THROW(store.getS3Credentials("com.example.Bad"), DecodingError);
    EXPECT_EQ(kindOf([&] { store.setAPIToken(SecretText("\xc3")); }),
              KeychainError::Kind::unableToDecodeData);
}

TEST(MacKeyChainStore, WithoutADefaultKeyringTheErrorSaysWhatToDo) {
    // This test's keyring session is its own: delete its login keyring, which leaves no default.
    if (test::ranInOwnProcess())
        return;
    const test::ChildResult unset = test::runChild(
        {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
         "/org/freedesktop/secrets/collection/login", "org.freedesktop.Secret.Collection.Delete"});
    ASSERT_EQ(unset.exitCode, 0) << unset.err;
    MacKeyChainStore store;
    try {
        store.setAPIToken(SecretText("t"));
        ADD_FAILURE() << "the token was stored";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.status(), errSecNoDefaultKeychain);
        EXPECT_THAT(error.what(), ::testing::HasSubstr("(status -25307): there is no default keyring"));
        EXPECT_THAT(error.what(), ::testing::HasSubstr("TARVO_TOKEN"));
    }
}

TEST(MacKeyChainStore, ReadsFromSeveralThreadsAtOnceAllAnswer) {
    // The desktop reads the API token for the service's list while another worker reads each
    // self-hosted app's S3 pair; both go through the one connection of the process.
    MacKeyChainStore& store = MacKeyChainStore::shared();
    store.setAPIToken(SecretText("shared-token"));
    const S3Credentials credentials{"AKIAEXAMPLE", SecretText("s3-secret")};
    store.setS3Credentials(credentials, "com.example.Own");
    const SecretBytes seed(std::vector<std::uint8_t>(32, 0x41));
    store.setSparklePrivateKey(seed, {}, "com.example.Own");

    constexpr int threads = 8;
    constexpr int rounds = 15;
    std::vector<std::future<int>> readers;
    for (int t = 0; t < threads; ++t)
        readers.push_back(std::async(std::launch::async, [&, t] {
            int answered = 0;
            for (int i = 0; i < rounds; ++i) {
                switch ((t + i) % 3) {
                case 0:
                    answered += store.getAPIToken().reveal() == "shared-token";
                    break;
                case 1:
                    answered += store.getS3Credentials("com.example.Own") == credentials;
                    break;
                default:
                    answered += store.getSparklePrivateKey("com.example.Own") == seed;
                }
            }
            return answered;
        }));
    for (auto& reader : readers) {
        // A reader caught in a call that never returns cannot be joined: end the run with the
        // finding instead of hanging until the test's time runs out.
        if (reader.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            std::fprintf(stderr, "a keychain read never returned\n");
            std::_Exit(1);
        }
        EXPECT_EQ(reader.get(), rounds);
    }
}

TEST(SecretStore, CallsAnswerWithTheKeychainStatusCodes) {
    const SecQuery item{{SecKey::itemClass, SecItemClass::genericPassword},
                        {SecKey::service, std::string("status.test")},
                        {SecKey::account, std::string("a")}};
    SecQuery withData = item;
    withData[SecKey::valueData] = bytes("one");

    EXPECT_EQ(secItemUpdate(item, {{SecKey::valueData, bytes("two")}}), errSecItemNotFound);
    EXPECT_EQ(secItemDelete(item), errSecItemNotFound);
    EXPECT_EQ(secItemAdd(withData), errSecSuccess);
    EXPECT_EQ(secItemAdd(withData), errSecDuplicateItem);
    EXPECT_EQ(secItemUpdate(item, {{SecKey::valueData, bytes("two")}, {SecKey::label, std::string("L")}}),
              errSecSuccess);

    SecQuery read = item;
    read[SecKey::returnData] = true;
    std::optional<SecValue> result;
    EXPECT_EQ(secItemCopyMatching(read, result), errSecSuccess);
    EXPECT_EQ(result, SecValue(bytes("two")));
    // Without asking for the data the item is found, but there is no value to hand back.
    EXPECT_EQ(secItemCopyMatching(item, result), errSecSuccess);
    EXPECT_FALSE(result);

    // A query without a class, or with a value of the wrong kind, is a parameter error.
    EXPECT_EQ(secItemAdd({{SecKey::service, std::string("s")}, {SecKey::account, std::string("a")}}),
              errSecParam);
    EXPECT_EQ(secItemDelete({{SecKey::itemClass, SecItemClass::genericPassword}, {SecKey::service, true}}),
              errSecParam);

    EXPECT_EQ(secItemDelete(item), errSecSuccess);
    EXPECT_EQ(secItemCopyMatching(read, result), errSecItemNotFound);
}

TEST(SecretStore, WithoutASecretServiceEveryCallIsInteractionNotAllowed) {
    // Runs in a process of its own: point it at a bus that does not exist before anything
    // connects.
    if (test::ranInOwnProcess())
        return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvo-test-bus", 1);
    MacKeyChainStore store;
    EXPECT_EQ(kindOf([&] { store.setAPIToken(SecretText("t")); }),
              KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(kindOf([&] { store.getAPIToken(); }), KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(kindOf([&] { store.getSparklePrivateKey("com.example.App"); }),
              KeychainError::Kind::interactionNotAllowed);
    // A deletion that cannot reach the keychain is no quiet success, and says why as reads do.
    EXPECT_EQ(kindOf([&] { store.deleteAPIToken(); }), KeychainError::Kind::interactionNotAllowed);
}

TEST(SecretStore, AStoppedKeyringIsToldGivenUpAtTheLimitAndAnsweredOnceItResumes) {
    // Sets the limit for the rest of the process, and stops the session's daemon.
    if (test::ranInOwnProcess())
        return;
    ::setenv("TARVO_KEYCHAIN_TIMEOUT", "2", 1);
    MacKeyChainStore store;
    store.setAPIToken(SecretText("kept-token"));
    std::vector<bool> told;
    setKeychainWaitNotice([&](bool waiting) { told.push_back(waiting); });
    {
        const test::StoppedKeyring stopped;
        // Each kind of call. The first waits its limit; the ones after it fail at once with the
        // same text, so that a run which reads the keychain several times waits one limit.
        const std::vector<std::pair<const char*, std::function<void()>>> calls{
            {"read", [&] { store.getAPIToken(); }},
            {"write", [&] { store.setAPIToken(SecretText("other")); }},
            {"delete", [&] { store.deleteS3Credentials("com.example.App"); }},
            {"read again", [&] { store.getSparklePrivateKey("com.example.App"); }},
        };
        bool first = true;
        for (const auto& [name, call] : calls) {
            told.clear();
            try {
                call();
                ADD_FAILURE() << name << " answered";
            } catch (const KeychainError& error) {
                EXPECT_EQ(error.kind(), KeychainError::Kind::timedOut) << name;
                EXPECT_THAT(error.what(), ::testing::HasSubstr("did not answer within 2.0 seconds")) << name;
                EXPECT_THAT(error.what(), ::testing::HasSubstr("TARVO_KEYCHAIN_TIMEOUT")) << name;
            }
            EXPECT_EQ(told, (first ? std::vector<bool>{true, false} : std::vector<bool>{})) << name;
            first = false;
        }
    }
    // Once the keyring answers again, so does the store (the owner is not left stuck): its
    // answer to the watch that a given-up call leaves may take a moment to arrive.
    std::optional<std::string> token;
    for (int tries = 0; tries < 200 && !token; ++tries)
        try {
            token = store.getAPIToken().reveal();
        } catch (const KeychainError& error) {
            ASSERT_EQ(error.kind(), KeychainError::Kind::timedOut);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    EXPECT_EQ(token, "kept-token");
    told.clear();
    EXPECT_EQ(store.getAPIToken().reveal(), "kept-token");
    // A call that answers within the second tells nothing.
    EXPECT_TRUE(told.empty());
    setKeychainWaitNotice({});
}

TEST(SecretStore, ARequestToEndTheRunEndsAWaitForAStoppedKeyring) {
    if (test::ranInOwnProcess())
        return;
    ::setenv("TARVO_KEYCHAIN_TIMEOUT", "600", 1);
    MacKeyChainStore store;
    store.setAPIToken(SecretText("kept-token"));
    const test::StoppedKeyring stopped;
    auto reading = std::async(std::launch::async, [&] {
        try {
            store.getAPIToken();
            return std::string("answered");
        } catch (const interruptCleanup::Interrupted& interrupted) {
            return std::string("interrupted by ") + std::to_string(interrupted.signal());
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    interruptCleanup::requestInterruption(SIGTERM);
    if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "the keychain wait did not end on the request\n");
        std::_Exit(1);
    }
    EXPECT_EQ(reading.get(), "interrupted by " + std::to_string(SIGTERM));
}

TEST(SecretStore, AReplacedKeyringIsReachedOnTheNextCall) {
    // Replaces the session's daemon, which the connection of this process was made to.
    if (test::ranInOwnProcess())
        return;
    MacKeyChainStore store;
    store.setAPIToken(SecretText("before-the-restart"));
    ASSERT_EQ(store.getAPIToken().reveal(), "before-the-restart");
    ASSERT_TRUE(test::replaceKeyring());
    // The new daemon keeps its own keyring: what matters is that it is reached at all.
    store.setAPIToken(SecretText("after-the-restart"));
    EXPECT_EQ(store.getAPIToken().reveal(), "after-the-restart");
}

} // namespace
} // namespace tarvo
