#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"

#include <gmock/gmock.h>

#include <deque>
#include <optional>
#include <set>
#include <utility>

using namespace tarvo;
using std::chrono::milliseconds;
using testing::HasSubstr;

namespace {

/// A feed in memory whose tag is a write counter, with the write faults a test lines up.
class MemoryFeed : public AppcastStorageProvider {
public:
    enum class Write {
        answered,
        /// Stored, but the answer never arrives.
        answerLost,
        /// Refused with an error answer.
        failed,
        /// Refused, and the feed cannot be read afterwards either.
        failedUnreadable,
        /// Stored, but answered as a changed feed (a repeated request meeting its own write).
        takenButRefused,
        /// Stored, then written over by a writer that keeps to no condition.
        overwritten,
        /// No answer, and not stored yet: it may still land.
        unanswered,
        /// No answer; it lands just before the next write, which its landing makes refused.
        landsBeforeNext,
        /// As landsBeforeNext, and from then on the feed cannot be read.
        landsBeforeNextThenReadsFail,
    };

    std::optional<std::string> feed = "a";
    std::deque<Write> writes;
    bool readsFail = false;

    std::optional<std::string> downloadAppcast() override {
        if (readsFail)
            throw Error("Download failed: the appcast could not be read");
        return feed;
    }
    void uploadAppcast(const std::string& data) override {
        feed = data;
        ++tag_;
    }
    Url uploadBinary(const std::filesystem::path&, const std::string&, const std::string&) override {
        throw Error("not used");
    }
    Url binaryURL(const std::string&) const override { throw Error("not used"); }
    bool binaryExists(const std::string&) override { return false; }
    void copyToLatest(const std::string&, const std::string&) override {}
    void deleteBinary(const std::string&) override {}
    void verify() override {}

protected:
    AppcastCopy downloadAppcastCopy() override { return {downloadAppcast(), std::to_string(tag_)}; }
    bool uploadAppcastIfUnchanged(const std::string& data, const AppcastCopy& read) override {
        if (late_) {
            uploadAppcast(*std::exchange(late_, std::nullopt));
            readsFail = readsFail || lateThenReadsFail_;
        }
        if (read.version != std::to_string(tag_))
            return false;
        const Write what = writes.empty() ? Write::answered : writes.front();
        if (!writes.empty())
            writes.pop_front();
        switch (what) {
        case Write::answered:
            uploadAppcast(data);
            return true;
        case Write::answerLost:
            uploadAppcast(data);
            throw Error("Upload failed: Timeout was reached");
        case Write::failed:
            throw Error("Upload failed: InternalError");
        case Write::failedUnreadable:
            readsFail = true;
            throw Error("Upload failed: Connection reset");
        case Write::takenButRefused:
            uploadAppcast(data);
            return false;
        case Write::overwritten:
            uploadAppcast("a");
            return true;
        case Write::unanswered:
            throw AppcastWriteFailure("Upload failed: Timeout was reached", false, true);
        case Write::landsBeforeNext:
        case Write::landsBeforeNextThenReadsFail:
            late_ = data;
            lateThenReadsFail_ = what == Write::landsBeforeNextThenReadsFail;
            throw AppcastWriteFailure("Upload failed: Timeout was reached", false, true);
        }
        return true;
    }

private:
    int tag_ = 0;
    std::optional<std::string> late_;
    bool lateThenReadsFail_ = false;
};

/// A clock that only the pauses move.
struct FakeTime {
    std::chrono::steady_clock::time_point at;
    std::vector<milliseconds> pauses;

    AppcastStorageProvider::AppcastRetryPolicy policy(milliseconds budget = std::chrono::seconds(60)) {
        return {.budget = budget,
                .now = [this] { return at; },
                .pause =
                    [this](milliseconds pause) {
                        pauses.push_back(pause);
                        at += pause;
                    }};
    }
};

/// The change "append c", counting how often it was made and taken back.
struct Append {
    int applied = 0;
    int abandoned = 0;

    AppcastStorageProvider::AppcastChange change() {
        return {.apply =
                    [this](const std::optional<std::string>& feed) {
                        ++applied;
                        return *feed + "c";
                    },
                .holds = [](const std::string& stored) { return stored.ends_with('c'); },
                .abandon = [this] { ++abandoned; }};
    }
};

} // namespace

TEST(AppcastUpdate, AWriteWithoutAnAnswerIsJudgedByTheFeedAndNeverMadeTwice) {
    using Write = MemoryFeed::Write;
    struct Case {
        std::deque<Write> writes;
        std::optional<std::string> error; // none: the update succeeds
        bool unknown;                     // the error tells an open outcome
        std::string feed;
        int applied;
        int abandoned;
    };
    const std::vector<Case> cases{
        {{Write::answerLost}, std::nullopt, false, "ac", 1, 0},
        {{Write::takenButRefused}, std::nullopt, false, "ac", 1, 0},
        {{Write::failed}, "InternalError", false, "a", 1, 1},
        // Whether it was stored cannot be told: what was stored for it stays.
        {{Write::failedUnreadable}, "Connection reset", true, "a", 1, 0},
        // A write without an answer may still land: the next write's answer settles it.
        {{Write::unanswered}, std::nullopt, false, "ac", 2, 0},
        {{Write::unanswered, Write::failed}, "InternalError", true, "a", 2, 0},
        {{Write::unanswered, Write::overwritten}, std::nullopt, false, "ac", 3, 0},
        // The next write is refused because the first one landed meanwhile: the feed read then
        // says so, and a feed that cannot be read leaves the outcome open, not "another writer".
        {{Write::landsBeforeNext}, std::nullopt, false, "ac", 2, 0},
        {{Write::landsBeforeNextThenReadsFail}, "could not be read afterwards", true, "ac", 2, 0},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(index);
        MemoryFeed storage;
        FakeTime time;
        storage.setRetryPolicy(time.policy());
        storage.writes = c.writes;
        Append append;
        try {
            EXPECT_EQ(storage.updateAppcast(append.change()), c.feed);
            EXPECT_FALSE(c.error);
        } catch (const std::exception& error) {
            ASSERT_TRUE(c.error) << error.what();
            EXPECT_THAT(error.what(), HasSubstr(*c.error));
            EXPECT_EQ(dynamic_cast<const AppcastOutcomeUnknown*>(&error) != nullptr, c.unknown);
        }
        EXPECT_EQ(storage.feed, c.feed);
        EXPECT_EQ(append.applied, c.applied);
        EXPECT_EQ(append.abandoned, c.abandoned);
    }
}

TEST(AppcastUpdate, TriesGoOnWithGrowingJitteredPausesUntilTheBudgetIsSpent) {
    using Write = MemoryFeed::Write;
    {
        // Writers that keep meeting this one more often than a handful of quick tries allow.
        MemoryFeed storage;
        FakeTime time;
        storage.setRetryPolicy(time.policy());
        storage.writes.assign(9, Write::overwritten);
        Append append;
        EXPECT_EQ(storage.updateAppcast(append.change()), "ac");
        EXPECT_EQ(append.applied, 10);
        EXPECT_EQ(append.abandoned, 0);
    }
    MemoryFeed storage;
    FakeTime time;
    storage.setRetryPolicy(time.policy());
    storage.writes.assign(1000, Write::overwritten);
    Append append;
    try {
        storage.updateAppcast(append.change());
        ADD_FAILURE() << "no error";
    } catch (const AppcastStorageError& error) {
        EXPECT_THAT(error.what(),
                    HasSubstr("changed by another writer each time this change was written into it (" +
                              std::to_string(append.applied) + " tries)"));
    }
    EXPECT_EQ(append.abandoned, 1) << "the feed is known not to hold the change";
    ASSERT_EQ(time.pauses.size() + 1, static_cast<std::size_t>(append.applied));
    milliseconds total{0}, longest{200};
    for (const milliseconds pause : time.pauses) {
        EXPECT_GE(pause, longest / 2);
        EXPECT_LE(pause, longest);
        longest = std::min(longest * 2, milliseconds(4000));
        total += pause;
    }
    EXPECT_LE(total, std::chrono::seconds(60));
    EXPECT_GT(total, std::chrono::seconds(50)) << "the budget is used, not a fixed count of tries";
    const std::set<milliseconds> distinct(time.pauses.begin() + 5, time.pauses.end());
    EXPECT_GT(distinct.size(), 1u) << "writers that met once do not wait alike";
}
