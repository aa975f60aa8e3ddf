#include "CommandRunner.hpp"

#include "TarvoCLI/Commands/PostArchiveCommand.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(PostArchiveCommand, EncodesEveryByteOutsideTheUnreservedSet) {
    struct Case {
        std::string path;
        std::string url;
    };
    // Escaping works byte by byte with upper-case hex digits: é is the two UTF-8 bytes c3 a9 and
    // becomes %C3%A9. Slashes stay as they are, so the path remains readable in the query.
    const Case cases[] = {
        {"", "tarvo:///post-archive?archivePath="},
        {"/Users/me/Library/Developer/Xcode/Archives/2026-12-21/My App 21.12.26, 14.03.xcarchive",
         "tarvo:///post-archive?archivePath=/Users/me/Library/Developer/Xcode/Archives/2026-12-21/"
         "My%20App%2021.12.26%2C%2014.03.xcarchive"},
        {"/a&b#c+d=e%f?g~h", "tarvo:///post-archive?archivePath=/a%26b%23c%2Bd%3De%25f%3Fg~h"},
        {"/Caf\xc3\xa9", "tarvo:///post-archive?archivePath=/Caf%C3%A9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PostArchiveCommand::handOffUrl(c.path), c.url);
}

TEST(PostArchiveCommand, OpensTheArgumentOrElseArchivePath) {
    CommandRunner runner;
    runner.environment.variables["ARCHIVE_PATH"] = "/from env.xcarchive";
    EXPECT_EQ(runner.run({"post-archive"}).status, 0);
    EXPECT_EQ(runner.run({"post-archive", "/given.xcarchive"}).status, 0);
    // An empty argument still counts as given: it wins over the ARCHIVE_PATH set above and yields
    // a URL with nothing after the equals sign.
    EXPECT_EQ(runner.run({"post-archive", ""}).status, 0);
    EXPECT_THAT(runner.openedUrls, ElementsAre("tarvo:///post-archive?archivePath=/from%20env.xcarchive",
                                               "tarvo:///post-archive?archivePath=/given.xcarchive",
                                               "tarvo:///post-archive?archivePath="));
}

TEST(PostArchiveCommand, WithoutAnyPathExplainsAndShowsItsHelp) {
    CommandRunner runner;
    auto result = runner.run({"post-archive"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out,
                HasSubstr("Neither environment variable `ARCHIVE_PATH` nor argument `archivePath` was "
                          "provided!\n\nOVERVIEW: Xcode archive post-action"));
    EXPECT_THAT(result.out, HasSubstr("Path to the archive"));
    EXPECT_TRUE(runner.openedUrls.empty());
}
