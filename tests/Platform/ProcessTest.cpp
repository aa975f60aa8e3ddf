/*
 * Runs real child processes, mostly small shell scripts, through the two ways of running one:
 * collect, which gathers both outputs whole, and stream, which passes lines and ticks to
 * callbacks. The tests cover what the child receives, how its output and end are reported, and how
 * limits, time-outs and callbacks cut a run short. For the last group a script writes its process
 * id to a file named "leader", and the test then checks that the whole process group has gone.
 * Outcomes of a child that ran come back as values; a failed start or a broken limit is a
 * ProcessError.
 */
#include "Platform/Process.hpp"
#include "Platform/DeveloperTools.hpp"

#include "support/ProcessGroups.hpp"
#include "support/StandIns.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace tarvo;
using tarvo::test::groupIsGone;
using tarvo::test::readFile;
using tarvo::test::readPid;
using tarvo::test::StandIns;
using tarvo::test::TempDir;
using testing::ElementsAre;
using testing::Pair;

namespace {

constexpr std::size_t fourMiB = 4 * 1024 * 1024;

// Writes the body behind an interpreter line and gives the owner the right to execute it, without
// which the start would fail with EACCES. The default interpreter is the shell.
std::filesystem::path script(const TempDir& dir, const std::string& name, const std::string& body,
                             const std::string& interpreter = "/bin/sh") {
    auto path = dir.write(name, "#!" + interpreter + "\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Makes this process the parent of orphans, so that members of a group whose leader has died can
// be waited for here. ASSERT_TRUE leaves only this helper: on failure the test is marked as failed
// but goes on.
void becomeSubreaper() { ASSERT_TRUE(tarvo::test::adoptOrphans()); }

// The script that leaves a member of its group behind, sleeping, and says who leads the group.
std::string groupWithSleeper(const TempDir& dir) {
    // The process id is written before "ready", so whoever has seen that line can rely on the
    // file. The second sleep keeps the leader alive as well, and both outlast any limit the tests
    // set.
    return "sleep 30 &\necho $$ > '" + (dir / "leader").string() + "'\necho ready\nsleep 30\n";
}

} // namespace

TEST(Process, PassesArgumentsInputAndWorkingDirectoryUnchanged) {
    StandIns tools;
    tools.install("codesign", {{.out = "signed\n"}});
    TempDir work;
    // Quotes, a variable, an empty argument, a command separator and a wildcard would all change
    // if a shell handled them on the way.
    const std::vector<std::string> arguments = {
        "--sign", "Developer ID: A \"B\" $HOME", "", "; rm -rf /", "*.app", "ünïcode"};
    // The input holds a zero byte, so its length of 14 is given: 9 for "password" with its
    // newline, 1 for the zero and 4 for "tail". Without the length the string would end at the
    // zero.
    auto run = Process::collect({.executable = DeveloperTools::path(DeveloperTool::codesign),
                                 .arguments = arguments,
                                 .workingDirectory = work.path(),
                                 .input = std::string("password\n\0tail", 14)});
    EXPECT_TRUE(run.termination.succeeded());
    EXPECT_EQ(run.standardOutput, "signed\n");
    EXPECT_EQ(run.standardError, "");

    auto calls = tools.calls("codesign");
    // Stops the test here if the count is wrong, as the lines below index the first call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, arguments);
    EXPECT_EQ(calls[0].input, std::string("password\n\0tail", 14));
    EXPECT_EQ(calls[0].workingDirectory, work.path().string());
}

TEST(Process, GivesTheChildExactlyTheEnvironmentAsked) {
    // A given environment replaces the inherited one instead of adding to it, so the two variables
    // are all that env prints. An equals sign is fine in a value.
    auto run = Process::collect(
        {.executable = "/usr/bin/env", .environment = Environment{{"A", "1"}, {"B", "x = y"}}});
    EXPECT_EQ(run.standardOutput, "A=1\nB=x = y\n");

    ::setenv("TARVO_PROCESS_TEST", "inherited", 1);
    auto inherited = Process::collect({.executable = "/usr/bin/env"});
    EXPECT_THAT(*inherited.standardOutput, testing::HasSubstr("TARVO_PROCESS_TEST=inherited\n"));

    // In a name it is refused, since "A=B=1" would be read as the variable A.
    EXPECT_THROW(Process::collect({.executable = "/usr/bin/env", .environment = Environment{{"A=B", "1"}}}),
                 ProcessError);
}

TEST(Process, NoChildInheritsACredentialThisProgramConsumed) {
    const char* secrets[] = {"SPARKLE_PRIVATE_KEY", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY",
                             "ASC_API_KEY",         "TARVO_TOKEN",       "TARVO_PROVISIONING_PROFILE"};
    for (const char* name : secrets)
        ::setenv(name, "SECRET", 1);
    ::setenv("TARVO_PROCESS_TEST", "kept", 1);
    const auto run = Process::collect({.executable = "/usr/bin/env"});
    // Cleared before the checks, so that later tests in this process do not see them. The values
    // stay in the output already collected.
    for (const char* name : secrets)
        unsetenv(name);
    // The search text matches the value given to each variable, and also names such as
    // AWS_SECRET_ACCESS_KEY, so even an emptied variable of that name would be noticed.
    EXPECT_THAT(*run.standardOutput, testing::Not(testing::HasSubstr("SECRET")));
    EXPECT_THAT(*run.standardOutput, testing::HasSubstr("TARVO_PROCESS_TEST=kept\n"));
}

TEST(Process, StandardInputIsEmptyUnlessTextIsFed) {
    auto empty = Process::collect({.executable = "/bin/cat"});
    EXPECT_TRUE(empty.termination.succeeded());
    EXPECT_EQ(empty.standardOutput, "");

    // More than a pipe holds, so writing and reading must go on together.
    std::string big;
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
        big += "line " + std::to_string(i) + "\n";
    // The echo is a little over 3 MiB, so the limit is set to 4 MiB to let it through.
    auto fed = Process::collect({.executable = "/bin/cat", .input = big}, {.standardOutput = fourMiB});
    EXPECT_EQ(fed.standardOutput, big);

    // A child that reads nothing and exits must not break the run (nor raise SIGPIPE here).
    auto ignored = Process::collect({.executable = "/bin/true", .input = big});
    EXPECT_TRUE(ignored.termination.succeeded());
}

TEST(Process, DrainsFourMebibytesOnBothStreamsWithoutHanging) {
    StandIns tools;
    // Both streams are exactly as long as the limits below, which still counts as within them.
    tools.install("xcodebuild", {{.out = std::string(fourMiB, 'o'), .err = std::string(fourMiB, 'e')}});
    auto run = Process::collect(
        {.executable = DeveloperTools::path(DeveloperTool::xcodebuild), .timeout = std::chrono::seconds(60)},
        {.standardOutput = fourMiB, .standardError = fourMiB});
    EXPECT_EQ(run.standardOutput, std::string(fourMiB, 'o'));
    EXPECT_EQ(run.standardError, std::string(fourMiB, 'e'));

    // Standard error first, while nobody would read it if only standard output were read.
    TempDir dir;
    // 4194304 is fourMiB. The script cannot get to standard output until its errors have been
    // read, because a pipe holds far less.
    auto errorFirst = script(dir, "loud",
                             "import sys\nsys.stderr.write('e' * 4194304)\nsys.stderr.flush()\n"
                             "sys.stdout.write('o' * 4194304)\n",
                             "/usr/bin/python3");
    std::vector<std::string> outLines;
    std::size_t errBytes = 0;
    // Neither output contains a newline, so each arrives as one line of 4 MiB when its stream
    // ends; maximumLineLength has to allow for that.
    auto streamed = Process::stream(
        {.executable = errorFirst, .timeout = std::chrono::seconds(60)},
        {.onStandardOutputLine = [&](std::string_view line, RunControl&) { outLines.emplace_back(line); },
         .onStandardErrorLine = [&](std::string_view line, RunControl&) { errBytes += line.size(); },
         .maximumLineLength = fourMiB});
    EXPECT_TRUE(streamed.termination.succeeded());
    EXPECT_EQ(errBytes, fourMiB);
    EXPECT_THAT(outLines, ElementsAre(std::string(fourMiB, 'o')));
}

TEST(Process, FailsARunWhoseStreamPassesItsLimitAndKillsTheGroup) {
    becomeSubreaper();
    TempDir dir;
    struct Case {
        std::size_t bytes;
        bool toError;
        bool fails;
    };
    // 100 bytes reach the limit and pass; 101 bytes break it, on either stream.
    for (const Case& c : {Case{100, false, false}, Case{101, false, true}, Case{101, true, true}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.toError ? " to stderr" : " to stdout"));
        // A process id left from the round before would make the group check look at the wrong
        // group.
        std::filesystem::remove(dir / "leader");
        // head takes the wanted number of zero bytes and tr turns each into an x. In the failing
        // cases a background sleep holds the script at its wait for 30 seconds, so the run ends
        // early only if the group is killed. The passing case has no sleeper and ends by itself.
        auto child = script(dir, "chatty",
                            std::string(c.fails ? "sleep 30 &\n" : "") + "echo $$ > '" +
                                (dir / "leader").string() + "'\nhead -c " + std::to_string(c.bytes) +
                                " /dev/zero | tr '\\0' x" + (c.toError ? " >&2" : "") + "\nwait\n");
        OutputLimits limits{.standardOutput = 100, .standardError = 100};
        if (!c.fails) {
            auto run = Process::collect({.executable = child}, limits);
            EXPECT_EQ(run.standardOutput, std::string(100, 'x'));
            continue;
        }
        try {
            Process::collect({.executable = child}, limits);
            ADD_FAILURE() << "no error";
        } catch (const ProcessError& e) {
            EXPECT_EQ(e.kind(), ProcessError::Kind::outputLimitExceeded);
            EXPECT_EQ(e.stream(),
                      c.toError ? ProcessError::Stream::standardError : ProcessError::Stream::standardOutput);
            EXPECT_EQ(e.limit(), 100u);
            EXPECT_THAT(e.what(), testing::HasSubstr("wrote more than 100 bytes to"));
        }
        EXPECT_TRUE(groupIsGone(readPid(dir / "leader")));
    }
}

TEST(Process, ReportsOutputThatIsNotUtf8AsAbsentAndEmptyOutputAsEmpty) {
    TempDir dir;
    // The octal bytes 377 and 376 occur nowhere in UTF-8, while 303 251 is the encoding of "é".
    // Each stream is judged by itself, so the readable one is still delivered.
    auto child = script(dir, "binary", "printf '\\377\\376'\nprintf 'caf\\303\\251' >&2\n");
    auto run = Process::collect({.executable = child});
    EXPECT_EQ(run.standardOutput, std::nullopt);
    EXPECT_EQ(run.standardError, "café");
}

TEST(Process, ReportsExitCodeAndSignalApart) {
    TempDir dir;
    struct Case {
        std::string body;
        Termination expected;
    };
    // In the last two cases the shell sends the signal to itself, so the run ends by a signal and
    // has no exit code.
    for (const Case& c : {Case{"exit 0", Termination::exited(0)}, Case{"exit 3", Termination::exited(3)},
                          Case{"kill -TERM $$", Termination::signalled(SIGTERM)},
                          Case{"kill -KILL $$", Termination::signalled(SIGKILL)}}) {
        SCOPED_TRACE(c.body);
        auto run = Process::collect({.executable = script(dir, "end", c.body + "\n")});
        EXPECT_EQ(run.termination, c.expected);
        EXPECT_EQ(run.termination.succeeded(), c.expected == Termination::exited(0));
        EXPECT_EQ(run.termination.signal().has_value(), c.expected.kind == Termination::Kind::signalled);
    }
}

TEST(Process, CannotStartWhatIsNotThereOrNotExecutable) {
    TempDir dir;
    auto plain = dir.write("plain", "#!/bin/sh\n");
    struct Case {
        ProcessRequest request;
        int error;
    };
    // A missing program and a missing working directory both give ENOENT, and the message names
    // the program in either case. The plain file exists but was not made executable, hence EACCES.
    for (const Case& c : {Case{{.executable = dir / "missing"}, ENOENT}, Case{{.executable = plain}, EACCES},
                          Case{{.executable = "/bin/true", .workingDirectory = dir / "nowhere"}, ENOENT}}) {
        SCOPED_TRACE(c.request.executable.string());
        try {
            Process::collect(c.request);
            ADD_FAILURE() << "started";
        } catch (const ProcessError& e) {
            EXPECT_EQ(e.kind(), ProcessError::Kind::cannotStart);
            EXPECT_EQ(e.systemError(), c.error);
            EXPECT_THAT(e.what(),
                        testing::StartsWith("Could not start " + c.request.executable.string() + ": "));
        }
    }
}

TEST(Process, StreamsLinesOfBothStreamsInTheOrderTheyArrive) {
    TempDir dir;
    // The pauses keep the writes to the two pipes apart, since the order of writes made close
    // together could not be told. The third write holds all three kinds of break and an empty
    // line; "six" has no break and is handed over when its stream ends.
    auto child =
        script(dir, "talk",
               "echo one\nsleep 0.1\necho two >&2\nsleep 0.1\nprintf 'three\\r\\nfour\\rfive\\n\\n'\n"
               "sleep 0.1\nprintf 'six' >&2\n");
    std::vector<std::pair<char, std::string>> lines;
    auto run = Process::stream(
        {.executable = child},
        {.onStandardOutputLine = [&](std::string_view line, RunControl&) { lines.emplace_back('o', line); },
         .onStandardErrorLine = [&](std::string_view line, RunControl&) { lines.emplace_back('e', line); }});
    EXPECT_TRUE(run.termination.succeeded());
    EXPECT_FALSE(run.stopped);
    EXPECT_THAT(lines, ElementsAre(Pair('o', "one"), Pair('e', "two"), Pair('o', "three"), Pair('o', "four"),
                                   Pair('o', "five"), Pair('o', ""), Pair('e', "six")));
}

TEST(Process, TellsWhenEachStreamEndsAfterItsLastLine) {
    TempDir dir;
    // The exec closes standard output while the script goes on, so the end of that stream must be
    // reported before "late" and not when the process exits.
    auto child = script(dir, "close", "echo out\nexec 1>&-\nsleep 0.1\nprintf 'late' >&2\n");
    std::vector<std::string> events;
    Process::stream(
        {.executable = child},
        {.onStandardOutputLine = [&](std::string_view line, RunControl&) { events.emplace_back(line); },
         .onStandardErrorLine = [&](std::string_view line, RunControl&) { events.emplace_back(line); },
         .onStreamEnded =
             [&](ProcessError::Stream stream, RunControl&) {
                 events.emplace_back(stream == ProcessError::Stream::standardOutput ? "<out end>"
                                                                                    : "<err end>");
             }});
    EXPECT_THAT(events, ElementsAre("out", "<out end>", "late", "<err end>"));
}

TEST(Process, FailsOnALineLongerThanTheLimit) {
    becomeSubreaper();
    TempDir dir;
    // The longest line allowed, and one byte more.
    for (std::size_t length :
         {LineStreaming::defaultMaximumLineLength, LineStreaming::defaultMaximumLineLength + 1}) {
        SCOPED_TRACE(length);
        std::filesystem::remove(dir / "leader");
        // The echo supplies the line break, and the sleeper keeps the script running, so in both
        // rounds the run has to be ended from this side.
        auto child = script(dir, "long",
                            "echo $$ > '" + (dir / "leader").string() + "'\nhead -c " +
                                std::to_string(length) + " /dev/zero | tr '\\0' a\necho\nsleep 30 &\nwait\n");
        std::size_t longest = 0;
        ProcessRequest request{.executable = child, .timeout = std::chrono::seconds(20)};
        LineStreaming streaming{.onStandardOutputLine = [&](std::string_view line, RunControl& control) {
            longest = std::max(longest, line.size());
            control.stop();
        }};
        if (length == LineStreaming::defaultMaximumLineLength) {
            auto run = Process::stream(request, streaming);
            EXPECT_EQ(longest, length);
            EXPECT_TRUE(run.stopped);
        } else {
            try {
                Process::stream(request, streaming);
                ADD_FAILURE() << "no error";
            } catch (const ProcessError& e) {
                EXPECT_EQ(e.kind(), ProcessError::Kind::lineTooLong);
                EXPECT_EQ(e.limit(), LineStreaming::defaultMaximumLineLength);
            }
            // The line that is too long is not passed on, not even its first part.
            EXPECT_EQ(longest, 0u);
        }
        EXPECT_TRUE(groupIsGone(readPid(dir / "leader")));
    }
}

TEST(Process, KillsTheWholeGroupAtTheTimeOut) {
    becomeSubreaper();
    TempDir dir;
    struct Case {
        std::string body;
        std::chrono::milliseconds timeout;
    };
    // With a time-out of zero the child may be killed before it has written its process id, so the
    // group is checked only for the longer time-outs.
    for (const Case& c :
         {Case{groupWithSleeper(dir), std::chrono::milliseconds(300)},
          // Streams closed early: the time-out still holds while only the exit is awaited.
          Case{"exec >/dev/null 2>&1\n" + groupWithSleeper(dir), std::chrono::milliseconds(300)},
          Case{groupWithSleeper(dir), std::chrono::milliseconds(0)}}) {
        SCOPED_TRACE(c.body + " after " + std::to_string(c.timeout.count()));
        std::filesystem::remove(dir / "leader");
        try {
            Process::collect({.executable = script(dir, "hang", c.body), .timeout = c.timeout});
            ADD_FAILURE() << "no time-out";
        } catch (const ProcessError& e) {
            EXPECT_EQ(e.kind(), ProcessError::Kind::timedOut);
            EXPECT_EQ(e.timeout(), c.timeout);
            EXPECT_THAT(e.what(), testing::HasSubstr("did not exit within"));
        }
        if (c.timeout.count() > 0) {
            pid_t leader = readPid(dir / "leader");
            EXPECT_TRUE(groupIsGone(leader));
            // With WNOHANG a living child would give 0 and a dead one still to be collected its
            // process id. The result -1 says that there is no such child left, because the run has
            // already waited for it.
            EXPECT_EQ(::waitpid(leader, nullptr, WNOHANG), -1) << "the leader was not reaped";
        }
    }
}

TEST(Process, StopsTickingWhenBothStreamsEndAndStillAwaitsTheExit) {
    TempDir dir;
    // After its one line the script points both outputs at /dev/null, which closes the pipes, and
    // lives on for half a second. The exit code 4 shows that its end was still awaited.
    auto child = script(dir, "quiet", "echo closing\nexec >/dev/null 2>&1\nsleep 0.5\nexit 4\n");
    int ticks = 0;
    std::optional<int> ticksAtClosing;
    auto run = Process::stream(
        {.executable = child, .timeout = std::chrono::seconds(20)},
        {.onStandardOutputLine = [&](std::string_view, RunControl&) { ticksAtClosing = ticks; },
         .onTick =
             [&](RunControl&) {
                 // The return value is the time until the next tick.
                 ++ticks;
                 return std::chrono::milliseconds(20);
             },
         .firstTick = std::chrono::milliseconds(20)});
    EXPECT_EQ(run.termination, Termination::exited(4));
    ASSERT_TRUE(ticksAtClosing);
    // Ticks 20 milliseconds apart would come about 25 times in the half second of sleep. Two are
    // allowed for the short time between reading the line and seeing the streams close.
    EXPECT_LE(ticks - *ticksAtClosing, 2) << "ticks went on while only the exit was awaited";
}

TEST(Process, EndsTheGroupWhenACallbackStopsTheRunOrFails) {
    becomeSubreaper();
    TempDir dir;
    auto child = script(dir, "wait", groupWithSleeper(dir));
    enum class How { stopOnLine, stopOnTick, throwOnLine };
    for (How how : {How::stopOnLine, How::stopOnTick, How::throwOnLine}) {
        SCOPED_TRACE(static_cast<int>(how));
        std::filesystem::remove(dir / "leader");
        int ticks = 0;
        // Acts only on "ready", when the leader file is sure to exist. In the tick case the line
        // is let pass and the stop comes from onTick.
        LineStreaming streaming{.onStandardOutputLine = [&](std::string_view line, RunControl& control) {
            if (line != "ready")
                return;
            if (how == How::stopOnLine)
                control.stop();
            if (how == How::throwOnLine)
                throw std::runtime_error("reader failed");
        }};
        if (how == How::stopOnTick) {
            streaming.firstTick = std::chrono::milliseconds(50);
            streaming.onTick = [&](RunControl& control) {
                // The third tick stops the run; the count checked at the end shows that no tick
                // follows a stop.
                if (++ticks == 3)
                    control.stop();
                return std::chrono::milliseconds(50);
            };
        }
        ProcessRequest request{.executable = child, .timeout = std::chrono::seconds(20)};
        if (how == How::throwOnLine) {
            // The inner handler checks the text and throws again, and the macro checks the type.
            // Together they show that the callback's exception reaches the caller unchanged.
            EXPECT_THROW(
                {
                    try {
                        Process::stream(request, streaming);
                    } catch (const std::runtime_error& e) {
                        EXPECT_STREQ(e.what(), "reader failed");
                        throw;
                    }
                },
                std::runtime_error);
        } else {
            auto run = Process::stream(request, streaming);
            EXPECT_TRUE(run.stopped);
            // A stop is not an error: the run returns normally, marked as stopped, and the leader
            // is reported as killed.
            EXPECT_EQ(run.termination, Termination::signalled(SIGKILL));
        }
        if (how == How::stopOnTick) {
            EXPECT_EQ(ticks, 3);
        }
        EXPECT_TRUE(groupIsGone(readPid(dir / "leader")));
    }
}

TEST(Process, SignalsTheChildsGroup) {
    TempDir dir;
    // The trap is set before "ready" is printed; an earlier SIGUSR1 would simply end the shell.
    // The loop sleeps in short steps because the shell runs a trap only once its current command
    // has finished.
    auto child =
        script(dir, "trap", "trap 'echo caught; exit 7' USR1\necho ready\nwhile :; do sleep 0.05; done\n");
    std::vector<std::string> lines;
    auto run = Process::stream({.executable = child, .timeout = std::chrono::seconds(20)},
                               {.onStandardOutputLine = [&](std::string_view line, RunControl& control) {
                                   lines.emplace_back(line);
                                   if (line == "ready") {
                                       EXPECT_GT(control.processGroup(), 0);
                                       // Unlike stop(), this leaves the run going, so the line
                                       // printed by the trap is still read.
                                       control.signal(SIGUSR1);
                                   }
                               }});
    // Exit code 7 can only come from the trap, since the loop has no end of its own.
    EXPECT_EQ(run.termination, Termination::exited(7));
    EXPECT_THAT(lines, ElementsAre("ready", "caught"));
}
