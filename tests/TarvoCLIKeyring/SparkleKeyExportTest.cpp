/*
 * Runs the built `tarvo` program as a child process, so that its exit status and both output
 * streams are checked as a caller meets them; the key to export is stored from this process
 * through the shared keychain store.
 */
#include "KeyChain/MacKeyChainStore.hpp"
#include "Platform/Base64.hpp"
#include "support/ChildProcess.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

ChildResult exportKey(const std::string& bundleId) {
    return runChild({(buildDir() / "bin" / "tarvo").string(), "export", "sparkle-key", "-b", bundleId});
}

} // namespace

TEST(SparkleKeyExport, PrintsTheStoredKeyAsOneBase64Line) {
    std::vector<std::uint8_t> seed(32);
    for (std::size_t i = 0; i < seed.size(); ++i)
        seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
    MacKeyChainStore::shared().setSparklePrivateKey(SecretBytes(seed), std::vector<std::uint8_t>(32, 1),
                                                    "com.a");

    auto result = exportKey("com.a");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, base64Encode(seed) + "\n");
    // 32 bytes take 44 Base64 characters, padding included, and the newline makes 45.
    EXPECT_EQ(result.out.size(), 45u);
    EXPECT_EQ(result.err, "");
}

TEST(SparkleKeyExport, WithoutAnyKeyFailsWithStatus1AndPrintsNothingOnOutput) {
    auto result = exportKey("com.none");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: No Sparkle signing key found for com.none.\n");

    // Leaving out `-b` is a usage error with a status of its own, 64, apart from the 1 of a
    // missing key.
    auto usage = runChild({(buildDir() / "bin" / "tarvo").string(), "export", "sparkle-key"});
    EXPECT_EQ(usage.exitCode, 64);
}
