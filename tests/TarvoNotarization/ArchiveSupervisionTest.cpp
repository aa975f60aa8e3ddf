#include "TarvoNotarization/ArchiveSupervisor.hpp"

#include "Platform/ProcessError.hpp"
#include "TarvoNotarization/XcodeArchiveError.hpp"
#include "TarvoNotarization/XcodeArchiveRunner.hpp"
#include "TarvoNotarization/Xcodebuild.hpp"

#include <gmock/gmock.h>

#include <csignal>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using test::StandIns;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Json = nlohmann::json;
using KillReason = ArchiveSupervisor::KillReason;

// The standard intervals scaled down, so that a hang shows within seconds; the margins allow for a
// stand-in that starts slowly on a busy machine.
const SupervisionTiming fast{
    .idleCheckInterval = 200ms, .snapshotCheckInterval = 100ms, .successGrace = 1s};
const std::string marker = "** ARCHIVE SUCCEEDED **";

/// An archive's Info.plist naming `applicationPath`, or no path when it is empty.
std::string archiveInfo(const std::string& applicationPath) {
    const std::string entry =
        applicationPath.empty() ? "" : "<key>ApplicationPath</key><string>" + applicationPath + "</string>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>ApplicationProperties</key><dict>" +
           entry + "</dict></dict></plist>";
}

Json joined(Json first, const Json& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class ArchiveSupervisionTest : public testing::Test {
protected:
    StandIns tools;
    test::TempDir dir;
    std::filesystem::path archivePath = dir / "Foo.xcarchive";
    std::vector<std::string> received;
    std::chrono::steady_clock::duration elapsed{};

    ArchiveSupervisor::Result supervise(const Json& steps, std::chrono::milliseconds stallTimeout,
                                        std::chrono::milliseconds idleGrace = 20s, int exitCode = 0,
                                        const SupervisionTiming& timing = fast) {
        tools.install("xcodebuild", {test::scriptedAnswer(steps, exitCode)}, "acting-stand-in");
        std::filesystem::remove_all(archivePath); // each run starts without an archive, as a real attempt does
        const auto start = std::chrono::steady_clock::now();
        auto result = ArchiveSupervisor::runSupervised(
            {"-archivePath", archivePath.string(), "archive"}, archivePath, stallTimeout, idleGrace,
            [this](const std::string& line) { received.push_back(line); }, timing);
        elapsed = std::chrono::steady_clock::now() - start;
        return result;
    }
};

Json repeated(const Json& step, int times, double pause) {
    Json steps = Json::array();
    for (int i = 0; i < times; ++i) {
        Json one = step;
        if (one.contains("touch"))
            one["touch"] = "file" + std::to_string(i);
        steps.push_back(one);
        steps.push_back({{"sleep", pause}});
    }
    return steps;
}

TEST_F(ArchiveSupervisionTest, HandsLinesOnAsTheyArriveAndReturnsThemByStreamEnd) {
    const auto talk = [](const char* firstClosed) {
        return Json::array({{{"out", "o1"}},
                            {{"sleep", 0.2}},
                            {{"err", "e1"}},
                            {{"sleep", 0.2}},
                            {{"out", "o2"}},
                            {{"sleep", 0.2}},
                            {{"close", firstClosed}},
                            {{"sleep", 1.0}},
                            {{"err", "e2"}},
                            {{"out", "o3"}}});
    };
    auto run = supervise(talk("out"), 600s);
    EXPECT_THAT(received, ElementsAre("o1", "e1", "o2", "e2"));
    EXPECT_THAT(run.lines, ElementsAre("o1", "o2", "e1", "e2"));
    EXPECT_EQ(run.termination, Termination::exited(0));
    EXPECT_FALSE(run.killReason);

    received.clear();
    run = supervise(talk("err"), 600s);
    EXPECT_THAT(received, ElementsAre("o1", "e1", "o2", "o3"));
    EXPECT_THAT(run.lines, ElementsAre("e1", "o1", "o2", "o3"));
}

TEST_F(ArchiveSupervisionTest, KillsOnlyAStandardOutputSuccessThatOutstaysItsGrace) {
    const struct {
        const char* name;
        Json steps;
        std::optional<KillReason> reason;
    } cases[] = {
        {"exits soon after success",
         {{{"out", "Touching Foo.app"}}, {{"out", marker}}, {{"sleep", 0.1}}},
         {}},
        {"success on standard error", {{{"err", marker}}, {{"sleep", 2.0}}}, {}},
        {"still printing after success",
         joined(Json::array({{{"out", marker}}}), repeated({{"out", "tick"}}, 50, 0.1)),
         KillReason::successHang},
        {"silent after success",
         {{{"out", "first " + marker}}, {{"out", marker}}, {{"hang", true}}},
         KillReason::successHang},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        const auto run = supervise(c.steps, 600s);
        EXPECT_EQ(run.killReason, c.reason);
        EXPECT_EQ(run.lines, received);
        if (c.reason) {
            EXPECT_EQ(run.termination, Termination::signalled(SIGKILL));
            EXPECT_LT(elapsed, 4s);
        } else {
            EXPECT_EQ(run.termination, Termination::exited(0));
        }
    }
}

TEST_F(ArchiveSupervisionTest, SilenceLongerThanTheStallTimeOutKillsTheGroup) {
    ASSERT_TRUE(test::adoptOrphans());
    Json steps = Json::array({{{"out", "Compiling"}}});
    for (const auto& step : test::hangingSteps(dir / "leader"))
        steps.push_back(step);
    const auto run = supervise(steps, 3s);
    EXPECT_EQ(run.killReason, KillReason::stall);
    EXPECT_EQ(run.termination, Termination::signalled(SIGKILL));
    EXPECT_THAT(run.lines, ElementsAre("Compiling"));
    EXPECT_TRUE(test::groupEnded(dir / "leader"));
    EXPECT_GE(elapsed, 3s);
}

TEST_F(ArchiveSupervisionTest, AFinishedArchiveThatStopsChangingEndsASilentRun) {
    // Complete and unchanged over one short check after the grace: killed long before the stall time-out.
    auto run = supervise({{{"archive", true}}, {{"out", "done"}}, {{"hang", true}}}, 600s, 500ms);
    EXPECT_EQ(run.killReason, KillReason::stall);
    EXPECT_GE(elapsed, 600ms);
    EXPECT_LT(elapsed, 10s);

    // Still changing between checks: never killed for it, whatever the idle grace.
    SupervisionTiming slowerSnapshots = fast;
    slowerSnapshots.snapshotCheckInterval = 1s;
    run = supervise(joined(Json::array({{{"archive", true}}}), repeated({{"touch", ""}}, 40, 0.05)), 600s,
                    0ms, 0, slowerSnapshots);
    EXPECT_FALSE(run.killReason);
    EXPECT_EQ(run.termination, Termination::exited(0));

    // No app named in the archive: only the stall time-out ends the silence.
    run = supervise({{{"archive", false}}, {{"hang", true}}}, 1500ms, 0ms);
    EXPECT_EQ(run.killReason, KillReason::stall);
    EXPECT_GE(elapsed, 1500ms);
}

TEST_F(ArchiveSupervisionTest, ClosedStreamsEndTheWatchAndTheRunAwaitsTheExit) {
    // Silent far beyond the stall time-out after closing, but no longer watched.
    const auto run = supervise({{{"close", "both"}}, {{"sleep", 4.0}}}, 3s, 0ms, 3);
    EXPECT_FALSE(run.killReason);
    EXPECT_EQ(run.termination, Termination::exited(3));
}

TEST_F(ArchiveSupervisionTest, ALineWithoutBreakPastTheLimitFailsTheRun) {
    try {
        supervise({{{"raw", std::string(131073, 'x')}}, {{"hang", true}}}, 600s);
        ADD_FAILURE() << "no failure";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.kind(), ProcessError::Kind::lineTooLong);
    }
}

TEST_F(ArchiveSupervisionTest, CompleteArchiveHoldsItsAppAndSnapshotsCountEverything) {
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        bool complete;
    } cases[] = {
        {"no Info.plist", {{"Products/Applications/App.app/Contents/Info.plist", ""}}, false},
        {"no application path", {{"Info.plist", archiveInfo("")}}, false},
        {"app missing", {{"Info.plist", archiveInfo("Applications/App.app")}}, false},
        {"path out of the archive", {{"Info.plist", archiveInfo("../..")}}, false},
        {"app present",
         {{"Info.plist", archiveInfo("Applications/App.app")},
          {"Products/Applications/App.app/Contents/.hidden", "x"}},
         true},
    };
    for (const auto& c : cases) {
        test::TempDir folder;
        for (const auto& [path, text] : c.files)
            folder.write(path, text);
        EXPECT_EQ(ArchiveSupervisor::isCompleteArchive(folder.path()), c.complete) << c.name;
    }

    test::TempDir folder;
    folder.write("Info.plist", "");
    folder.write("Products/Applications/App.app/Contents/.hidden", "");
    const auto snapshot = ArchiveSupervisor::archiveSnapshot(folder.path());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->fileCount, 6u); // Info.plist, Products, Applications, App.app, Contents, .hidden
    EXPECT_EQ(ArchiveSupervisor::archiveSnapshot(folder.path()), snapshot);
    folder.write("Products/late", "");
    EXPECT_NE(ArchiveSupervisor::archiveSnapshot(folder.path()), snapshot);
    EXPECT_FALSE(ArchiveSupervisor::archiveSnapshot(folder / "missing"));
}

// Attempts of one archive run, each answered by the next scripted xcodebuild run.
TEST_F(ArchiveSupervisionTest, RetriesHungAttemptsUpToThreeTimesAndChoosesTheOutcome) {
    test::setEnvironment("TARVO_ARCHIVE_STALL_TIMEOUT", "3");
    const Json stallIncomplete = {{{"out", "Compiling"}}, {{"hang", true}}};
    const Json stallComplete = {{{"archive", true}}, {{"hang", true}}};
    const Json hangIncomplete = {{{"out", marker}}, {{"hang", true}}};
    const Json succeed = Json::array({{{"archive", true}}});
    const Json hangComplete = {{{"archive", true}}, {{"out", marker}}, {{"hang", true}}};
    const std::string stalled =
        "xcodebuild produced no output for 3.0 seconds and was killed before the archive "
        "completed (attempt ";
    const std::string incomplete =
        "xcodebuild reported ARCHIVE SUCCEEDED but the archive was incomplete after the "
        "hung process was killed (attempt ";
    const std::string hint =
        " Raise TARVO_ARCHIVE_STALL_TIMEOUT if the build legitimately goes quiet for long stretches.";
    const struct {
        const char* name;
        std::vector<std::pair<Json, int>> attempts; // steps and exit code
        std::optional<std::size_t> returned;        // the attempt whose folder is returned
        std::optional<XcodeArchiveError::Kind> kind;
        std::string message;
        std::vector<std::string> lines;
        std::vector<bool> folderKept; // per attempt run
    } cases[] = {
        {"three stalls",
         {{stallIncomplete, 0}, {stallIncomplete, 0}, {stallIncomplete, 0}, {{}, 0}},
         {},
         XcodeArchiveError::Kind::archiveFailed,
         stalled + "3 of 3)." + hint,
         {"Compiling", "tarvo: " + stalled + "1 of 3).", "Compiling", "tarvo: " + stalled + "2 of 3).",
          "Compiling", "tarvo: " + stalled + "3 of 3)."},
         {false, false, false}},
        {"a stall, then success",
         {{stallIncomplete, 0}, {succeed, 0}},
         1,
         {},
         "",
         {"Compiling", "tarvo: " + stalled + "1 of 3)."},
         {false, true}},
        {"a stall over a complete archive",
         {{stallComplete, 0}, {{}, 0}},
         0,
         {},
         "",
         {"tarvo: xcodebuild went silent after completing the archive; continuing with the completed "
          "archive."},
         {true}},
        {"hung after success, then hung over a complete archive",
         {{hangIncomplete, 0}, {hangComplete, 0}},
         1,
         {},
         "",
         {marker, "tarvo: " + incomplete + "1 of 3).", marker,
          "tarvo: xcodebuild did not exit after ARCHIVE SUCCEEDED and was killed; continuing with the "
          "completed "
          "archive."},
         {false, true}},
        {"a stall, then a provisioning failure",
         {{stallIncomplete, 0},
          {{{{"archive", false}}, {{"err", "Foo requires a provisioning profile"}}}, 65}},
         {},
         XcodeArchiveError::Kind::provisioningProfileRequired,
         "Foo requires a provisioning profile",
         {"Compiling", "tarvo: " + stalled + "1 of 3).", "Foo requires a provisioning profile"},
         {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIns local;
        std::vector<test::StandInAnswer> answers;
        for (const auto& [steps, code] : c.attempts)
            answers.push_back(test::scriptedAnswer(steps.is_null() ? Json::array() : steps, code, 1));
        local.install("xcodebuild", answers, "acting-stand-in");
        std::vector<std::string> lines;
        std::optional<std::filesystem::path> returned;
        std::optional<XcodeArchiveError> error;
        try {
            returned = XcodeArchiveRunner(fast).archive(
                dir.path(), ProjectType::project, "Foo", {XcodeArchiveService::Signing::AdHoc{}}, {},
                [&](const std::string& line) { lines.push_back(line); });
        } catch (const XcodeArchiveError& e) {
            error = e;
        }
        const auto calls = local.calls("xcodebuild");
        ASSERT_EQ(calls.size(), c.folderKept.size());
        EXPECT_THAT(lines, ElementsAreArray(c.lines));
        for (std::size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(std::filesystem::exists(calls[i].argv.at(5)), c.folderKept[i]) << "attempt " << i + 1;
        if (c.returned) {
            ASSERT_TRUE(returned);
            EXPECT_EQ(returned->string(), calls.at(*c.returned).argv.at(5));
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), *c.kind);
            EXPECT_EQ(error->message(), c.message);
        }
    }
}

} // namespace
} // namespace tarvo
