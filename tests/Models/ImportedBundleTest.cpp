/*
 * Checks the JSON form of ImportedBundle, which holds one of four cases, each with a BundleInfo
 * and some with a URL as well. The single outer key names the case, and below it the info is
 * stored under _0 next to the named URL. The first test takes the four cases there and back, and
 * the second feeds the decoder malformed objects.
 */
#include "Models/ImportedBundle.hpp"
#include "Models/PreparedBinary.hpp"

#include "Samples.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(ImportedBundle, EachCaseEncodesAsOneKeyAndDecodesBack) {
    const auto info = test::bundleInfo();
    // The order matters: entries 1 and 2 are picked by index after the loop.
    const std::pair<ImportedBundle, std::string> cases[] = {
        {{ImportedBundle::App{info}}, "app"},
        {{ImportedBundle::ArchivedApp{info, test::url("file:///tmp/App.xcarchive/")}}, "archivedApp"},
        {{ImportedBundle::Dmg{info, test::url("file:///tmp/App.dmg")}}, "dmg"},
        {{ImportedBundle::Zip{info, test::url("file:///tmp/App.zip")}}, "zip"},
    };
    for (const auto& [bundle, key] : cases) {
        SCOPED_TRACE(key);
        const auto encoded = json::encode(bundle);
        ASSERT_EQ(encoded.size(), 1u);
        EXPECT_EQ(encoded[key]["_0"], json::encode(info));
        EXPECT_EQ(json::decode<ImportedBundle>(encoded), bundle);
        // The id is the bundle identifier in all four cases, so it does not tell an app from a
        // disk image of the same app.
        EXPECT_EQ(bundle.id(), "com.example.Sample");
    }
    const auto dmg = json::encode(cases[2].first);
    EXPECT_EQ(dmg["dmg"]["sourceURL"], "file:///tmp/App.dmg");
    EXPECT_EQ(json::encode(cases[1].first)["archivedApp"]["archiveURL"], "file:///tmp/App.xcarchive/");
}

TEST(ImportedBundle, DecodingNeedsOneCaseAndItsMembers) {
    const auto info = json::encode(test::bundleInfo());
    // No key, an unknown key and two known cases give the same error, since only known case names
    // are counted.
    for (const auto& value :
         {Json::object(), Json{{"other", Json::object()}},
          Json{{"app", {{"_0", info}}}, {"zip", {{"_0", info}, {"sourceURL", "file:///a.zip"}}}}}) {
        EXPECT_STREQ(test::decodingError<ImportedBundle>(value).what(),
                     "Invalid number of keys found, expected one.");
    }
    // The path stops at the object that lacks the key; the missing key itself appears in the
    // message only.
    auto missing = test::decodingError<ImportedBundle>(Json{{"dmg", {{"_0", info}}}});
    EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
    EXPECT_STREQ(missing.what(), R"(No value associated with key "sourceURL".)");
    EXPECT_EQ(missing.codingPathText(), "dmg");
    EXPECT_EQ(test::decodingError<ImportedBundle>(Json{{"app", {{"_0", test::without(info, "name")}}}})
                  .codingPathText(),
              "app._0");
    // One known case is enough, and the unknown key beside it is ignored.
    EXPECT_EQ(json::decode<ImportedBundle>(Json{{"app", {{"_0", info}}}, {"unrelated", 1}}).kind(),
              ImportedBundle::Kind::app);
}

} // namespace
} // namespace tarvo
