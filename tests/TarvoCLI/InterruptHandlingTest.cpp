#include "TarvoCLI/Support/InterruptHandling.hpp"

#include "Platform/PreferencesSuite.hpp"
#include "ReleaseFixtures.hpp"
#include "TarvoAPI/APITestSupport.hpp"
#include "TarvoNotarization/Notarizer.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeService.hpp"
#include "support/ForwardingProxy.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/ProcessGroups.hpp"
#include "support/RawLoopbackServer.hpp"
#include "support/S3Peers.hpp"
#include "support/S3Server.hpp"
#include "support/StandIns.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;

namespace {

/// The children of `parent`, found through /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Process folders in /proc have names of digits alone; entries such as self or meminfo are
        // passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: the command may hold spaces and parentheses.
        const auto close = line.rfind(')');
        // A process can end while the folder is being walked. Its stat then gives no line, there
        // is no parenthesis to find, and it is passed over.
        if (close == std::string::npos)
            continue;
        // For "42 (a) b) S 7" the last parenthesis is the one after b, so what remains gives state
        // S and parent 7.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            found.push_back(std::stoi(name));
    }
    return found;
}

/// Whether the process catches `number`, from the SigCgt mask in /proc/<pid>/status.
bool catchesSignal(pid_t pid, int number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The mask is a hexadecimal number with signal 1 in its lowest bit, so a signal is found at
    // bit number - 1: SIGTERM is 15 and has bit 14, the value 4000.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1;
    // A process that is gone has no status file to read and counts as not catching the signal.
    return false;
}

// The entries of TMPDIR, files as well as folders; two of these sets compared show what a run left
// behind. TMPDIR must be set in the test's environment.
std::set<std::filesystem::path> temporaryFolders() {
    std::set<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(std::getenv("TMPDIR")))
        found.insert(entry.path());
    return found;
}

} // namespace

TEST(InterruptHandling, SigtermDuringANotarizationWithAnApiKeyLeavesNoKeyFileAndNoChild) {
    ASSERT_TRUE(adoptOrphans());
    StandIns tools;
    tools.install("xcrun",
                  {{.whenArgs = {"notarytool", "submit"}, .out = "status: Accepted\n", .delaySeconds = 120}});
    TempDir dir;
    const auto package = dir.write("Example.zip", "zip");
    // Taken once the test's own folder exists, so that folder is in both sets and does not count
    // as something left behind.
    const auto foldersBefore = temporaryFolders();

    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // The handling must be in place before the work starts, since the signal may come at any
        // time after that. notarize throws when it is interrupted, and finishInterruptedRun then
        // ends the process by the signal. Were it to return, the plain exit after it would fail
        // the parent's check for an end by SIGTERM.
        installInterruptHandling();
        NotarizationCredentials credentials{NotarizationCredentials::APIKey{
            "ABC123DEFG", "69a6de7e-0000-47e3-e053-5b8c7c11a4d1", SecretBytes({'k', 'e', 'y'})}};
        try {
            Notarizer::notarize(package, credentials);
        } catch (const std::exception& failure) {
            // The forked child cannot report to the parent's test run, so the failure's text goes
            // into a file that the parent reads after the end.
            std::ofstream(dir.path() / "told") << failure.what();
        }
        finishInterruptedRun();
        ::_exit(0);
    }

    // Wait until notarytool runs with the key file.
    std::vector<StandInCall> calls;
    for (int i = 0; i < 1000 && calls.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        calls = tools.calls("xcrun");
    }
    ASSERT_EQ(calls.size(), 1u);
    const auto& argv = calls[0].argv;
    const auto key = std::find(argv.begin(), argv.end(), "--key");
    ASSERT_NE(key, argv.end());
    // The path of the key file is taken from the recorded command line: it is the argument after
    // --key.
    const std::filesystem::path keyFile = *(key + 1);
    EXPECT_EQ(calls[0].modes.at(keyFile.string()), "0o600");
    // The file must be there now, or its absence after the signal would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(keyFile));
    EXPECT_EQ(temporaryFolders().size(), foldersBefore.size() + 1) << "the program's private folder";
    const auto children = childrenOf(program);
    // Exactly one child is expected, so the id taken here can only be that of the tool.
    ASSERT_EQ(children.size(), 1u);
    const pid_t notarytool = children[0];

    ASSERT_EQ(::kill(program, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;

    EXPECT_FALSE(std::filesystem::exists(keyFile));
    EXPECT_EQ(temporaryFolders(), foldersBefore);
    // The tool's process id serves as a group id, here and in the kill below, which holds because
    // the tool leads a group of its own.
    const bool notarytoolEnded = groupIsGone(notarytool);
    EXPECT_TRUE(notarytoolEnded) << "notarytool still runs";
    EXPECT_EQ(readFile(dir.path() / "told"), "Interrupted by SIGTERM.");
    // Only a group still there is ended: the id of one that is gone may be taken again.
    if (!notarytoolEnded)
        ::kill(-notarytool, SIGKILL);
}

TEST(InterruptHandling, TheProgramCatchesTheSignalsAndEndsByThem) {
    LoopbackHttpServer server;
    CannedResponse slow;
    slow.body = R"({"id":"8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C","email":"a@example.com","name":"A"})";
    // Holds the answer back for 3 s, so the signal arrives while the program is waiting for it.
    slow.delay = 3s;
    server.answer("GET", "/v1/users", slow);
    PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", server.baseUrl());

    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        // The server keeps its requests over all three rounds, so a round waits for one more than
        // there were before.
        const auto before = server.requests().size();
        BackgroundChild tarvo({(buildDir() / "bin" / "tarvo").string(), "whoami", "--refresh"},
                              {.setEnvironment = {{"TARVO_TOKEN", "token"}}});
        for (int i = 0; i < 1000 && server.requests().size() == before; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_GT(server.requests().size(), before) << "the program sent nothing";
        // Checked while the program still runs: one without a handler would die by the signal too,
        // and the check of the end below could not tell the two apart.
        EXPECT_TRUE(catchesSignal(tarvo.pid(), number));
        ::kill(tarvo.pid(), number);
        const auto result = tarvo.wait(10s);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->signal, number);
    }
}

namespace {

/// The service the program is pointed at, holding the user and the app "Demo" that a release of
/// Demo.app in `dir` goes to; returns the user's token.
std::string serveDemoApp(FakeService& service, TempDir& dir) {
    PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", service.baseUrl());
    const auto user = service.addUser("ada@example.com", "analytical-engine", "Ada");
    service.addApp(user.id, "Demo", "com.example.demo");
    makeReleaseApp(dir, "Demo.app");
    return user.token;
}

} // namespace

TEST(InterruptHandling, ASignalDuringTheServiceUploadRemovesTheRecordAndThePackageSoARetryIsTaken) {
    FakeService service;
    TempDir dir;
    const std::string token = serveDemoApp(service, dir);
    // The program gets this folder as its TMPDIR, so what is found in it after a run was left
    // there by the program.
    const auto temporary = dir / "tmp";
    std::filesystem::create_directories(temporary);
    const ChildOptions options{.setEnvironment = {{"TARVO_TOKEN", token},
                                                  {"SPARKLE_PRIVATE_KEY", rfc8032Seed},
                                                  {"CI", "true"},
                                                  {"TMPDIR", temporary.string()}},
                               .workingDirectory = dir.path()};
    const std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string(), "release", "Demo.app",
                                           "--skip-notarization"};
    // The service takes its time over the package: the signal comes inside the upload.
    service.slowUploads(8s);
    // The paths of the package uploads that the service has recorded; the last one belongs to the
    // current round.
    auto uploads = [&] {
        std::vector<std::string> paths;
        for (const auto& request : service.requests())
            if (request.method == "POST" && request.path.ends_with("/upload"))
                paths.push_back(request.path);
        return paths;
    };

    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(number));
        const auto before = uploads().size();
        BackgroundChild tarvo(argv, options);
        // Waits up to 30 s (3000 rounds of 10 ms), since the package has to be made before it can
        // be sent.
        for (int i = 0; i < 3000 && uploads().size() == before; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_GT(uploads().size(), before) << "the upload never started";
        tarvo.signal(number);
        const auto result = tarvo.wait(20s);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->signal, number) << result->out << result->err;
        const std::string path = uploads().back();
        // The path is /v1/releases/<id>/upload and the id is a UUID in text form, 36 characters
        // long.
        const std::string releaseId = path.substr(std::string("/v1/releases/").size(), 36);
        EXPECT_FALSE(service.release(releaseId)) << "the record without its package stays";
        EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "the package stays behind";
    }
    // Nothing is left that would refuse the same build again.
    service.slowUploads(0ms);
    const auto retried = runChild(argv, options);
    EXPECT_EQ(retried.exitCode, 0) << retried.out << retried.err;
}

TEST(InterruptHandling, ASignalWhileTheServiceCreatesTheRecordRemovesItAndASecondSaysWhatMayBeLeft) {
    for (bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "two signals" : "one signal");
        FakeService service;
        TempDir dir;
        const std::string token = serveDemoApp(service, dir);
        const ChildOptions options{
            .setEnvironment = {{"TARVO_TOKEN", token}, {"SPARKLE_PRIVATE_KEY", rfc8032Seed}, {"CI", "true"}},
            .workingDirectory = dir.path()};
        const std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string(), "release", "Demo.app",
                                               "--skip-notarization"};
        // The service keeps the record at once and answers late: the signal comes before the run
        // learns the record's id.
        service.delay("POST", "/v1/releases", 3s);
        // Counts requests by method and start of path. "/v1/releases" matches the creation and
        // whatever lies below it, while "/v1/releases/" with its slash leaves the creation out and
        // so counts the uploads or deletions of a record.
        auto count = [&](const std::string& method, const std::string& prefix) {
            const auto requests = service.requests();
            return std::count_if(requests.begin(), requests.end(), [&](const RecordedRequest& request) {
                return request.method == method && request.path.starts_with(prefix);
            });
        };
        BackgroundChild tarvo(argv, options);
        for (int i = 0; i < 3000 && count("POST", "/v1/releases") == 0; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(count("POST", "/v1/releases"), 1) << "the record was never asked for";
        tarvo.signal(SIGINT);
        // A second signal of another kind, which the first cannot swallow, ends the run at once.
        if (twice)
            tarvo.signal(SIGTERM);
        const auto result = tarvo.wait(20s);
        ASSERT_TRUE(result);
        // After one signal the run still waits for the late answer, learns the id and deletes the
        // record. A second signal cuts that wait short, and the run ends by the second one.
        EXPECT_EQ(result->signal, twice ? SIGTERM : SIGINT) << result->out << result->err;
        if (twice) {
            // The run ended before it learned the record's id, so it can only tell the user how to
            // look for the record; the text keeps <id> as a placeholder.
            EXPECT_THAT(result->err,
                        testing::HasSubstr("may be left on the service without its package. Check with "
                                           "`tarvo releases list -b com.example.demo` and remove it with "
                                           "`tarvo releases delete <id> -b com.example.demo --yes`."));
            continue;
        }
        EXPECT_EQ(count("POST", "/v1/releases/"), 0) << "no package is sent once the run was asked to end";
        EXPECT_EQ(count("DELETE", "/v1/releases/"), 1) << "the record stays";

        service.clearFaults();
        const auto retried = runChild(argv, options);
        EXPECT_EQ(retried.exitCode, 0) << retried.out << retried.err;
    }
}

TEST(InterruptHandling, ASignalWhileAReleaseChangeIsSentLetsItFinishAndTellsItAsItEnded) {
    struct Case {
        std::vector<std::string> command;
        std::string method;
        std::string told;
    };
    for (const Case& c : {Case{{"update", "--published", "false"}, "POST", "Updated release 1.0"},
                          Case{{"delete", "--yes"}, "DELETE", "Deleted release 1.0"}}) {
        SCOPED_TRACE(c.command[0]);
        FakeService service;
        TempDir dir;
        const std::string token = serveDemoApp(service, dir);
        const auto app = makeClient(service.baseUrl(), token).fetchApp("com.example.demo");
        const std::string id = service.addRelease(app.id.toString())["id"];
        const std::string path = "/v1/releases/" + id;
        // Delays just the request that makes the change, so the signal comes when it has been sent
        // but not answered.
        service.delay(c.method, path, 3s);
        std::vector<std::string> argv = {
            (buildDir() / "bin" / "tarvo").string(), "releases", c.command[0], id, "-b", "com.example.demo"};
        // The subcommand stands before the id and its options after it, as in: releases delete
        // <id> -b com.example.demo --yes.
        argv.insert(argv.end(), c.command.begin() + 1, c.command.end());
        BackgroundChild tarvo(argv, ChildOptions{.setEnvironment = {{"TARVO_TOKEN", token}, {"CI", "true"}},
                                                 .workingDirectory = dir.path()});
        auto sent = [&] {
            const auto requests = service.requests();
            return std::any_of(requests.begin(), requests.end(), [&](const RecordedRequest& request) {
                return request.method == c.method && request.path == path;
            });
        };
        for (int i = 0; i < 3000 && !sent(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(sent()) << "the change was never sent";
        // A change that has been sent cannot be called back. The run therefore waits for the
        // answer, tells the outcome and only then ends by the signal.
        tarvo.signal(SIGINT);
        const auto result = tarvo.wait(20s);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->signal, SIGINT) << result->out << result->err;
        EXPECT_THAT(result->out, testing::HasSubstr(c.told)) << "the change landed: " << result->err;
    }
}

TEST(InterruptHandling, ASignalDuringAnS3ReleaseEndsItByTheSignalWithNothingLeftBehind) {
    // A bucket whose server takes the connection and never answers: the run waits inside S3,
    // from the preflight's read of the feed on.
    const SilentLoopbackListener bucket;
    TempDir dir;
    makeReleaseApp(dir, "Demo.app");
    const auto temporary = dir / "tmp";
    std::filesystem::create_directories(temporary);
    BackgroundChild tarvo({(buildDir() / "bin" / "tarvo").string(), "release", "Demo.app",
                           "--skip-notarization", "--format", "json"},
                          {.setEnvironment = {{"SPARKLE_PRIVATE_KEY", rfc8032Seed},
                                              {"CI", "true"},
                                              {"TMPDIR", temporary.string()},
                                              {"TARVO_S3_BUCKET", "test-bucket"},
                                              {"TARVO_S3_REGION", "us-east-1"},
                                              {"TARVO_S3_PUBLIC_URL", "https://downloads.example.com/demo"},
                                              {"TARVO_S3_ENDPOINT", bucket.baseUrl()},
                                              {"AWS_ACCESS_KEY_ID", "key"},
                                              {"AWS_SECRET_ACCESS_KEY", "secret"}},
                           .workingDirectory = dir.path()});
    ASSERT_TRUE(tarvo.waitForLine("Running preflight checks", 60s, true));
    // The line says that the checks have begun, not that a request is under way; the pause gives
    // the run time to reach the silent server.
    std::this_thread::sleep_for(500ms);
    tarvo.signal(SIGINT);
    const auto result = tarvo.wait(20s);
    ASSERT_TRUE(result) << "the run did not end";
    EXPECT_EQ(result->signal, SIGINT) << result->out << result->err;
    EXPECT_THAT(result->err, testing::HasSubstr("Preflight checks failed"));
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "the package stays behind";
}

// The class adds nothing to its base but a suite name of its own, under which the tests below run
// once for each S3 peer.
class InterruptHandlingOnEachPeer : public OnEachS3Peer {};
INSTANTIATE_TEST_SUITE_P(, InterruptHandlingOnEachPeer, eachS3Peer, s3PeerTestName);

TEST_P(InterruptHandlingOnEachPeer, ASignalOnceTheFeedWriteIsSentTellsTheReleaseAsItEndedUp) {
    // The bucket sits behind a slow link that holds back one request on the feed's road; the
    // signal comes while that request is under way.
    enum class Held { readBeforeTheWrite, write, copy, readBack };
    for (const Held held : {Held::readBeforeTheWrite, Held::write, Held::copy, Held::readBack}) {
        // Before the feed is written nobody can see the release, so it is taken back. From the
        // write on it counts as published: its files stay and the text must say so.
        const bool out = held != Held::readBeforeTheWrite;
        SCOPED_TRACE(held == Held::write  ? "write"
                     : held == Held::copy ? "copy"
                                          : (out ? "read-back" : "read before the write"));
        S3Server server(GetParam());
        ForwardingProxy proxy(server.endpoint());
        // The proxy's callback works on these while the release runs, so they are atomic.
        std::atomic<int> feedReads = 0;
        std::atomic<bool> holding = false;
        proxy.setDelay([&](const RecordedRequest& request) {
            // The copy behind the download link: once sent, it runs to its answer.
            if (held == Held::copy) {
                if (request.method != "PUT" || !request.path.ends_with("/Demo.zip"))
                    return 0ms;
                // Set before the wait begins, so the signal can go out while the request is still
                // held.
                holding = true;
                return 1500ms;
            }
            if (!request.path.ends_with("/appcast.xml"))
                return 0ms;
            // The feed's second read comes just before the write and its third is the read-back,
            // so readBeforeTheWrite waits for a count of 2 and readBack for 3. A PUT takes the
            // first branch and is not counted, and for Held::write the condition ends before the
            // increment.
            const bool due = request.method == "PUT"
                                 ? held == Held::write
                                 : held != Held::write && ++feedReads == (held == Held::readBack ? 3 : 2);
            if (!due)
                return 0ms;
            holding = true;
            return 1500ms;
        });
        TempDir dir;
        const auto result = releaseSignalledOnce(dir, proxy.baseUrl(), holding, 30s);
        ASSERT_TRUE(holding) << "the request was never sent";
        ASSERT_TRUE(result) << "the run did not end";
        // The process ends by the signal even when the release is out, so it is the text and not
        // the status that tells the two outcomes apart.
        EXPECT_EQ(result->signal, SIGINT) << result->out << result->err;
        // Asks the S3 server behind the proxy, so the checks see what is stored and not what the
        // program believes.
        const auto stored = [&](const std::string& key) { return server.object(key).has_value(); };
        EXPECT_EQ(stored("Demo-1.2-7.zip"), out) << "the package goes with a release that is not out";
        EXPECT_EQ(stored("appcast.xml"), out);
        // The copy is made between the write and its read-back: not once the signal came.
        EXPECT_EQ(stored("Demo.zip"), held == Held::readBack || held == Held::copy);
        const std::string told = result->out + result->err;
        if (out) {
            EXPECT_THAT(told, testing::HasSubstr("has been successfully uploaded to S3"));
            // Both sides are booleans: the text about the missing copy must appear if the signal
            // came during the write, and must be absent if the copy had already been sent.
            EXPECT_EQ(
                told.find("The release is published, but its copy Demo.zip behind the app's download "
                          "link could not be made: the release was interrupted before the copy was made.") !=
                    std::string::npos,
                held == Held::write)
                << told;
            if (held == Held::copy) {
                EXPECT_THAT(told, testing::Not(testing::HasSubstr("could not be made"))) << told;
            }
            EXPECT_THAT(told, testing::Not(testing::HasSubstr("Failed to upload release")));
        } else {
            EXPECT_THAT(told, testing::HasSubstr("Failed to upload release"));
        }
    }
}

TEST_P(InterruptHandlingOnEachPeer, ASignalAfterAFeedWriteWhoseAnswerWasLostNeverTakesTheReleaseBack) {
    // The feed's write is stored but its answer is lost; the signal comes while the write is
    // tried again. The feed is then read, or cannot be.
    for (const bool readsFail : {false, true}) {
        SCOPED_TRACE(readsFail ? "the feed cannot be read afterwards" : "the feed reads");
        S3Server server(GetParam());
        ForwardingProxy proxy(server.endpoint());
        // The first flag is set by the first write of the feed, the second by the feed request
        // that follows it; together they mark out the moment for the signal.
        std::atomic<bool> answerLost = false, holding = false;
        proxy.setRewrite([&](const RecordedRequest& request,
                             const CannedResponse&) -> std::optional<CannedResponse> {
            if (!request.path.ends_with("/appcast.xml"))
                return std::nullopt;
            // The server has already stored the feed when its answer is replaced here. exchange
            // returns the flag's old value, so only the first write gets the false 500 and a
            // repeated one goes through.
            if (request.method == "PUT" && !answerLost.exchange(true))
                return CannedResponse{
                    500, "<Error><Code>InternalError</Code></Error>", "application/xml", {}, {}, {}};
            // Reads fail only after the write: were they to fail earlier, the release would stop
            // before it wrote the feed at all.
            if (request.method == "GET" && readsFail && answerLost)
                return CannedResponse{503, "<Error><Code>SlowDown</Code></Error>", "application/xml", {}, {},
                                      {}};
            return std::nullopt;
        });
        proxy.setDelay([&](const RecordedRequest& request) {
            // Holds the first feed request after the lost answer for 1.5 s and lets later ones
            // through at once, since the flag is then set.
            if (!answerLost || holding || !request.path.ends_with("/appcast.xml"))
                return 0ms;
            holding = true;
            return 1500ms;
        });
        TempDir dir;
        const auto result = releaseSignalledOnce(dir, proxy.baseUrl(), holding, 60s);
        ASSERT_TRUE(holding) << "the feed was never written";
        ASSERT_TRUE(result) << "the run did not end";
        const std::string told = result->out + result->err;
        EXPECT_EQ(result->signal, SIGINT) << told;
        proxy.setRewrite({});
        const std::optional<std::string> feed = server.object("appcast.xml");
        ASSERT_TRUE(feed) << told;
        // The first write did land, so clients reading this feed are already offered the package.
        // That is why it must still be in the bucket whatever the run was told.
        EXPECT_THAT(*feed, testing::HasSubstr("Demo-1.2-7.zip"));
        EXPECT_TRUE(server.object("Demo-1.2-7.zip")) << "the package the feed names was deleted: " << told;
        // If the feed cannot be read, the run has no way to know whether its write landed, so it
        // says that the release may be live. If it can be read, the feed shows the release and the
        // run reports success.
        if (readsFail) {
            EXPECT_THAT(told, testing::HasSubstr("the release may be live")) << told;
        } else {
            EXPECT_THAT(told, testing::HasSubstr("has been successfully uploaded to S3"));
            EXPECT_THAT(told, testing::Not(testing::HasSubstr("Failed to upload release")));
        }
    }
}
