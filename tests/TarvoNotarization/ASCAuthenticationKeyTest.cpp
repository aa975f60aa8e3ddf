#include "TarvoNotarization/ASCAuthenticationKey.hpp"

#include "Platform/TemporaryDirectory.hpp"
#include "TarvoNotarization/ASCAuthenticationKeyError.hpp"

#include "support/TempDir.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

namespace tarvo {
namespace {

using testing::ElementsAre;

ASCAuthenticationKey key(const std::string& id, const std::string& contents) {
    return {id, "issuer-1", SecretBytes({contents.begin(), contents.end()})};
}

std::string modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return fmt::format("{:o}", info.st_mode & 07777);
}

std::size_t keyFoldersLeft() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TemporaryDirectory::path()))
        count += entry.path().filename().string().starts_with("tarvo-asc-");
    return count;
}

TEST(ASCAuthenticationKey, KeyFileExistsOnlyDuringTheOperation) {
    for (const std::string contents :
         {"-----BEGIN PRIVATE KEY-----\nMIGT\n-----END PRIVATE KEY-----\n", ""}) {
        std::filesystem::path seen;
        const int result = key("ABC123DEFG", contents).withKeyFile([&](const std::filesystem::path& path) {
            seen = path;
            EXPECT_EQ(path.filename(), "AuthKey_ABC123DEFG.p8");
            EXPECT_TRUE(path.parent_path().filename().string().starts_with("tarvo-asc-"));
            EXPECT_EQ(path.parent_path().parent_path(), TemporaryDirectory::path());
            EXPECT_EQ(modeOf(path), "600");
            EXPECT_EQ(modeOf(path.parent_path()), "700");
            EXPECT_EQ(test::readFile(path), contents);
            return 42;
        });
        EXPECT_EQ(result, 42);
        EXPECT_FALSE(std::filesystem::exists(seen.parent_path()));
    }
}

TEST(ASCAuthenticationKey, FolderIsRemovedWhenTheOperationThrows) {
    struct Failure {};
    EXPECT_THROW(
        key("ABC123DEFG", "k").withKeyFile([](const std::filesystem::path&) -> int { throw Failure{}; }),
        Failure);
    EXPECT_EQ(keyFoldersLeft(), 0u);
}

TEST(ASCAuthenticationKey, KeyIDThatIsNotLettersAndDigitsMakesNoFile) {
    for (const std::string id : {"../../escape", "a/b", "AB C", "KEY.p8", "AB-12",
                                 "\xc3\x84"
                                 "B"}) {
        bool ran = false;
        try {
            key(id, "k").withKeyFile([&](const std::filesystem::path&) { ran = true; });
            ADD_FAILURE() << id;
        } catch (const ASCAuthenticationKeyError& error) {
            EXPECT_EQ(error.kind(), ASCAuthenticationKeyError::Kind::invalidKeyID) << id;
        }
        EXPECT_FALSE(ran) << id;
        EXPECT_EQ(keyFoldersLeft(), 0u) << id;
    }
}

TEST(ASCAuthenticationKey, SixXcodebuildArguments) {
    EXPECT_THAT(key("ABC123DEFG", "k").xcodebuildArguments("/tmp/x/AuthKey_ABC123DEFG.p8"),
                ElementsAre("-authenticationKeyPath", "/tmp/x/AuthKey_ABC123DEFG.p8", "-authenticationKeyID",
                            "ABC123DEFG", "-authenticationKeyIssuerID", "issuer-1"));
}

} // namespace
} // namespace tarvo
