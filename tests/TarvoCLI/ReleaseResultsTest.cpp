/*
 * Pins down what a finished upload or build reports: the styled text summary, the JSON record and
 * the byte counts shown in the summary. The results are filled in by hand, so nothing is built or
 * sent. Text goes from humanText through roles, which makes the styles visible in a plain string,
 * while JSON comes from converting the result or from writeJSONLine. Summaries are compared whole,
 * so a changed label, separator or style fails a test.
 */
#include "TarvoCLI/Commands/Release/ReleaseResults.hpp"

#include "TarvoCLI/Output/OutputContext.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <sstream>

using namespace tarvo;

namespace {

/// The summary as text, with "[muted]" and "[primary]" around the segments of those roles.
std::string roles(const TerminalText& text) {
    // A muted "Size" followed by plain ": 5 GB" becomes "[m:Size]: 5 GB". Styles other than these
    // two are added without a mark, so a mix-up among them would not show.
    std::string out;
    for (const auto& part : text.components()) {
        if (part.style == TerminalStyle::muted)
            out += "[m:" + part.text + "]";
        else if (part.style == TerminalStyle::primary)
            out += "[p:" + part.text + "]";
        else
            out += part.text;
    }
    return out;
}

} // namespace

TEST(ReleaseResults, ByteCountsUseDecimalUnitsAndSpellOutZero) {
    // Units step by 1000, and precision grows with the unit: none for KB, one decimal for MB, two
    // for GB, with trailing zeros dropped. Rounding can carry into the next unit: 999'499 stays
    // "999 KB", but 999'999 would round to 1000 KB and so reads "1 MB". 1'250'000 gives "1.2 MB",
    // not 1.3.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "Zero KB"},      {1, "1 byte"},           {999, "999 bytes"},         {1000, "1 KB"},
        {12'345, "12 KB"},   {999'499, "999 KB"},     {999'999, "1 MB"},          {1'250'000, "1.2 MB"},
        {2'000'000, "2 MB"}, {71'234'567, "71.2 MB"}, {4'294'967'296, "4.29 GB"}, {3'000'000'000'000, "3 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formattedByteCount(bytes), text) << bytes;
}

TEST(ReleaseResults, UploadSummaryAndRecord) {
    Release release = Release::mock();
    release.bundleVersion = 42;
    release.bundleVersionString = "1.2.0";
    release.fileSize = 0;
    // With the optional values cleared, the text keeps its lines, showing a muted "all" for the
    // channel and nothing after "URL", while the JSON leaves the keys out instead of writing null.
    release.channel.reset();
    release.downloadURL.reset();
    ReleaseUploadResult result{{"Demo", "com.example.demo"}, release, std::nullopt};
    EXPECT_EQ(roles(result.humanText()),
              "[p:Release Summary]\n[m:Bundle ID]: com.example.demo\n[m:Version]: 1.2.0 "
              "(42)\n[m:Size]: Zero KB\n[m:Channel]: [m:all]\n[m:URL]: ");
    nlohmann::json json = result;
    EXPECT_EQ(json["app"], (nlohmann::json{{"bundleIdentifier", "com.example.demo"}, {"name", "Demo"}}));
    EXPECT_FALSE(json.contains("latestDownloadURL"));
    EXPECT_FALSE(json["release"].contains("downloadURL"));
    EXPECT_FALSE(json["release"].contains("channel"));

    result.release.channel = "beta";
    result.release.downloadURL = Url::constant("https://cdn.example/Demo-1.2.0.zip");
    result.latestDownloadURL = Url::constant("https://cdn.example/Demo.zip");
    EXPECT_EQ(roles(result.humanText()),
              "[p:Release Summary]\n[m:Bundle ID]: com.example.demo\n[m:Version]: 1.2.0 (42)\n[m:Size]: Zero "
              "KB\n[m:Channel]: beta\n[m:URL]: https://cdn.example/Demo-1.2.0.zip\n[m:Latest]: "
              "https://cdn.example/Demo.zip [m:(always points to the latest release)]");
    // The JSON object is a copy made at conversion, so it has to be assigned again to pick up the
    // changed result.
    json = result;
    EXPECT_EQ(json["latestDownloadURL"], "https://cdn.example/Demo.zip");
    EXPECT_EQ(json["release"]["channel"], "beta");
}

TEST(ReleaseResults, BuildSummaryAndRecord) {
    const ReleaseBuildResult result{.bundleIdentifier = "com.example.demo",
                                    .name = "Demo",
                                    .version = 42,
                                    .versionString = "1.2.0",
                                    .format = "zip",
                                    .fileSize = 5'000'000'000,
                                    .path = "/w/dist/Demo-1.2.0.zip",
                                    .signature = "c2ln"};
    EXPECT_EQ(roles(result.humanText()),
              "[p:Build Summary]\n[m:Bundle ID]: com.example.demo\n[m:Version]: 1.2.0 (42)\n[m:Format]: ZIP\n"
              "[m:Size]: 5 GB\n[m:Path]: /w/dist/Demo-1.2.0.zip\n[m:Signature]: c2ln");
    const nlohmann::json json = result;
    // The whole object is compared, so an extra key fails too. The record keeps the raw values,
    // "zip" and 5'000'000'000, where the text shows "ZIP" and "5 GB".
    EXPECT_EQ(json, (nlohmann::json{{"bundleIdentifier", "com.example.demo"},
                                    {"fileSize", 5'000'000'000},
                                    {"format", "zip"},
                                    {"name", "Demo"},
                                    {"path", "/w/dist/Demo-1.2.0.zip"},
                                    {"signature", "c2ln"},
                                    {"version", 42},
                                    {"versionString", "1.2.0"}}));
}

TEST(ReleaseResults, ARecordWithTextThatIsNotUTF8IsStillWritten) {
    std::istringstream input;
    std::ostringstream out, err;
    const auto ctx =
        OutputContext::make(OutputFormat::json, false, {.input = &input, .output = &out, .error = &err}, {});
    // The byte E9 followed by a slash is not valid UTF-8. It has to come out as U+FFFD, the bytes
    // EF BF BD, with the rest of the path intact. The slash also ends the hex escape in the
    // literal; a hex digit there would be read as part of it.
    ReleaseBuildResult result{.name = "Demo", .path = "/w/caf\xe9/Demo-1.2.zip"};
    ctx.writeJSONLine(result);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(nlohmann::json::parse(out.str())["path"], "/w/caf\xef\xbf\xbd/Demo-1.2.zip");
}
