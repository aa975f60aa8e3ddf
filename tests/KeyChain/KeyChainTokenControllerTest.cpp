/*
 * Tests the token controller against a real keychain store, first a reachable one and then one
 * whose bus address leads nowhere. Reads go to the keychain each time, and a failed read counts as
 * having no token, whereas failed changes throw.
 */
#include "TarvoCore/Services/Auth/KeyChainTokenController.hpp"
#include "KeyChain/KeychainError.hpp"
#include "KeyChain/MacKeyChainStore.hpp"
#include "support/OwnProcess.hpp"

#include <gmock/gmock.h>

#include <cstdlib>

namespace tarvo {
namespace {

TEST(KeyChainTokenController, ReadsTheKeychainAnewEachTime) {
    KeyChainTokenController controller(std::make_shared<MacKeyChainStore>());
    EXPECT_FALSE(controller.getToken());
    controller.deleteToken(); // nothing stored: no error

    controller.saveToken(SecretText("token-1"));
    EXPECT_EQ(controller.getToken(), SecretText("token-1"));
    // Another program's sign-in counts at the next read.
    MacKeyChainStore().setAPIToken(SecretText("token-2"));
    // A controller that remembered its own save would still return token-1 here.
    EXPECT_EQ(controller.getToken(), SecretText("token-2"));

    controller.deleteToken();
    EXPECT_FALSE(controller.getToken());
}

TEST(KeyChainTokenController, AnUnreachableKeychainReadsAsNoTokenButFailsChanges) {
    // The bus address counts only before the process first connects.
    if (test::ranInOwnProcess())
        return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvo-test-bus", 1);
    // The store is made after the address is changed, in a process that has not yet connected.
    KeyChainTokenController controller(std::make_shared<MacKeyChainStore>());
    EXPECT_FALSE(controller.getToken());
    // A lost save or deletion must not look like success, so these throw where the read above just
    // gives nothing.
    EXPECT_THROW(controller.saveToken(SecretText("t")), KeychainError);
    EXPECT_THROW(controller.deleteToken(), KeychainError);
}

} // namespace
} // namespace tarvo
