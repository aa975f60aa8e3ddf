/*
 * Tests the API keys page model and the model of its new-key sheet. The first tests put a hand-set
 * controller under the page to check what it shows for a given state. The later ones join page,
 * sheet and real controller over a fake service, and follow a key from the sheet's request through
 * the page's callbacks to the revealed token. Blocking work goes through a runner, which either
 * finishes it on the spot or holds it so that a test can act while a request is under way.
 */
#include "Settings/APIKeys/APIKeysPageModel.hpp"
#include "Settings/APIKeys/CreateAPIKeyModel.hpp"
#include "TarvoCore/App/APIKeysController.hpp"

#include "BlockingRunners.hpp"
#include "TarvoCore/ControllerTestSupport.hpp"

#include "BlockingRunners.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using Area = APIKeysPageModel::KeyArea;
using namespace std::chrono_literals;

using test::HeldRunner;
using test::runAtOnce;

/// A controller whose observed state a test sets directly.
class StateController : public APIKeysControllerProtocol {
public:
    // The tests write these fields directly, and the overrides below hand them out as they are, so
    // a page can be put into states such as loading with keys already listed.
    std::vector<APIKey> list;
    bool loading = false;
    bool signedOut = false;
    std::exception_ptr failure;
    int calls = 0;

    std::vector<APIKey> keys() const override { return list; }
    bool isLoading() const override { return loading; }
    bool requiresAuthentication() const override { return signedOut; }
    std::exception_ptr error() const override { return failure; }
    void setError(std::exception_ptr error) override { failure = std::move(error); }
    void fetch() override { ++calls; }
    std::optional<CreatedAPIKey> create(const std::string&, APIKeyScope) override {
        ++calls;
        return std::nullopt;
    }
    void deleteKey(const APIKey&) override { ++calls; }
};

// The random id keeps keys apart even when they share a name. Such a key counts as never used
// until a test sets lastUsedAt.
APIKey key(const std::string& name) { return APIKey{Uuid::random(), name, {"release"}, {}, std::nullopt}; }

TEST(APIKeysPageModel, TheFirstRuleThatHoldsDecidesTheKeyArea) {
    // The rows pin the precedence: signed out beats keys, keys beat loading, and loading beats
    // empty. The first row meets three conditions at once and must still give signedOut. Only
    // being signed out disables the new-key button.
    struct Case {
        bool signedOut, hasKeys, loading;
        Area area;
        bool newKeyEnabled;
    } cases[] = {
        {true, true, true, Area::signedOut, false}, {true, false, false, Area::signedOut, false},
        {false, true, true, Area::table, true}, // a reload keeps the table on screen
        {false, false, true, Area::loading, true},  {false, false, false, Area::empty, true},
    };
    for (const Case& c : cases) {
        StateController controller;
        controller.signedOut = c.signedOut;
        controller.loading = c.loading;
        if (c.hasKeys)
            controller.list.push_back(key("CI"));
        APIKeysPageModel page(controller, runAtOnce);
        EXPECT_EQ(page.keyArea(), c.area) << c.signedOut << c.hasKeys << c.loading;
        EXPECT_EQ(page.newKeyEnabled(), c.newKeyEnabled);
    }
}

TEST(APIKeysPageModel, ContextMenuConcernsTheFirstRowThatStillNamesAKey) {
    StateController controller;
    controller.list = {key("one"), key("two")};
    APIKeysPageModel page(controller, runAtOnce);
    EXPECT_FALSE(page.menuKey({}));
    EXPECT_FALSE(page.menuKey({Uuid::random(), controller.list[0].id})); // the first one is gone
    // The ids come in the reverse of the list's order, so "two" shows that the order of the rows
    // passed in decides, not that of the controller's list.
    EXPECT_EQ(page.menuKey({controller.list[1].id, controller.list[0].id})->name, "two");
}

TEST(APIKeysPageModel, LastUsedTextInWords) {
    // One fixed instant serves both as the reference and as the base of each last use, so the ages
    // are exact however slowly the test runs.
    const auto now = std::chrono::system_clock::now();
    APIKey never = key("CI");
    EXPECT_EQ(APIKeysPageModel::lastUsedText(never, now), "Never");
    // The ages fall into the largest fitting unit: 30 hours is past one day and reads "yesterday",
    // and 15 days is past two weeks and reads "2 weeks ago". The negative age puts the last use
    // two hours after now, as clocks that disagree may do.
    struct Case {
        std::chrono::seconds ago;
        const char* text;
    } cases[] = {
        {10s, "now"},        {1min, "1 minute ago"}, {5h, "5 hours ago"},       {30h, "yesterday"},
        {72h, "3 days ago"}, {8 * 24h, "last week"}, {15 * 24h, "2 weeks ago"}, {400 * 24h, "last year"},
        {-2h, "in 2 hours"}};
    for (const Case& c : cases) {
        APIKey used = key("CI");
        used.lastUsedAt = now - c.ago;
        EXPECT_EQ(APIKeysPageModel::lastUsedText(used, now), c.text) << c.ago.count();
    }
}

/// The page and its new-key sheet over the real controller and the fake service.
struct KeysSession : test::ServiceSession {
    // The order of the members matters: the base class is built first and supplies the client, and
    // the page takes the controller, so the controller has to come before it.
    APIKeysController controller{client};
    APIKeysPageModel page{controller, runAtOnce};
    int dismissed = 0;

    // Wires a sheet to the page by two callbacks, one for the created key and one for the closing.
    // Both capture the session, so it must outlive the sheet and any work still held by a runner.
    std::shared_ptr<CreateAPIKeyModel> openSheet(BlockingRunner run = runAtOnce) {
        page.newKey();
        return std::make_shared<CreateAPIKeyModel>(
            controller, std::move(run),
            [this](CreatedAPIKey created) { page.keyCreated(std::move(created)); },
            [this] {
                // Counted before the page is told, so a test can tell a sheet that stayed open (0)
                // from one that reported its closing more than once.
                ++dismissed;
                page.creationSheetClosed();
            });
    }
};

TEST(CreateAPIKeyModel, CreatedKeyIsRevealedOnceTheSheetHasClosed) {
    KeysSession s;
    auto sheet = s.openSheet();
    EXPECT_EQ(sheet->scope(), APIKeyScope::release);
    EXPECT_EQ(sheet->scopeSummary(), "Upload releases and read your account. Best for CI.");
    sheet->setScope(APIKeyScope::full);
    EXPECT_EQ(sheet->scopeSummary(), "Full access to every endpoint, including licenses and products.");
    // The spaces and the line break around the name must be gone from the request body, while the
    // space inside it stays.
    sheet->setName("  GitHub Actions \n");
    sheet->createKey();

    // Index 0 is the first request the service saw, so this also shows that opening the sheet and
    // editing its fields sent nothing.
    EXPECT_EQ(s.service.requests().at(0).body, R"({"name":"GitHub Actions","scopes":["full"]})");
    EXPECT_EQ(s.dismissed, 1);
    EXPECT_FALSE(s.page.isCreating());
    EXPECT_FALSE(s.page.pendingReveal());
    ASSERT_TRUE(s.page.revealedKey());
    EXPECT_EQ(s.page.revealedKey()->name, "GitHub Actions");
    EXPECT_FALSE(s.page.revealedKey()->token.empty());

    // Creating the key may already have loaded the list, so the count is taken now and only its
    // growth is tested.
    const int lists = s.requestsTo("GET", "/v1/api-keys");
    s.page.tokenSheetClosed();
    EXPECT_FALSE(s.page.revealedKey());
    EXPECT_EQ(s.requestsTo("GET", "/v1/api-keys"), lists); // closing the token sheet loads nothing
}

TEST(CreateAPIKeyModel, CancelledSheetRevealsNothing) {
    KeysSession s;
    auto sheet = s.openSheet();
    sheet->setName("CI");
    sheet->cancel();
    EXPECT_FALSE(s.page.isCreating());
    EXPECT_FALSE(s.page.pendingReveal());
    EXPECT_FALSE(s.page.revealedKey());
    // No request at all: neither opening the sheet nor cancelling it reaches the service.
    EXPECT_TRUE(s.service.requests().empty());
}

TEST(CreateAPIKeyModel, KeyIsNeverLostToAFailedReloadOrAnEarlierError) {
    KeysSession s;
    // An error already in the controller must not be mistaken for a failure of the creation that
    // follows.
    s.controller.setError(std::make_exception_ptr(std::runtime_error("an earlier failure")));
    // Only the list request fails. The POST still succeeds, so a key exists whose token must be
    // shown although the reload after it goes wrong.
    s.service.failWith("GET", "/v1/api-keys", 500);
    auto sheet = s.openSheet();
    sheet->setName("CI");
    sheet->createKey();

    ASSERT_TRUE(s.page.revealedKey());
    EXPECT_FALSE(s.page.revealedKey()->token.empty());
    EXPECT_FALSE(sheet->error());
    // The failed reload is the page's to report, not the earlier error.
    EXPECT_EQ(test::apiErrorKind(s.controller.error()), APIError::Kind::serverError);
}

TEST(CreateAPIKeyModel, FailedCreationStaysInTheSheet) {
    KeysSession s;
    s.service.failWith("POST", "/v1/api-keys", 400, R"({"message":"Name taken"})");
    auto sheet = s.openSheet();
    sheet->setName("CI");
    sheet->createKey();

    EXPECT_EQ(s.dismissed, 0);
    EXPECT_TRUE(s.page.isCreating()); // the sheet is still open
    EXPECT_FALSE(s.page.revealedKey());
    EXPECT_EQ(test::apiErrorKind(sheet->error()), APIError::Kind::badRequest);
    // A failed creation is reported by the sheet alone; the controller, whose errors belong to the
    // page, stays without one.
    EXPECT_FALSE(s.controller.error());
    sheet->clearError();
    EXPECT_FALSE(sheet->error());
    // The name outlives the error, so the user can try again without typing it anew.
    EXPECT_EQ(sheet->name(), "CI");
    EXPECT_TRUE(sheet->createEnabled());
}

TEST(CreateAPIKeyModel, CreateNeedsANameAndOneRequestAtATime) {
    KeysSession s;
    HeldRunner worker;
    auto sheet = s.openSheet(worker.runner());
    for (const char* blank : {"", "   ", " \n\t "}) {
        sheet->setName(blank);
        EXPECT_FALSE(sheet->createEnabled()) << blank;
        // Called although the button would be disabled: the model itself must refuse, and the
        // empty queue after the loop proves that no work was handed over.
        sheet->createKey();
    }
    EXPECT_TRUE(worker.held.empty());

    sheet->setName("a b");
    EXPECT_TRUE(sheet->createEnabled());
    sheet->createKey();
    EXPECT_TRUE(sheet->isCreating());
    EXPECT_FALSE(sheet->createEnabled());
    // The first request is still held, so this second press must add nothing to the queue.
    sheet->createKey();
    EXPECT_EQ(worker.held.size(), 1u);

    // The sheet closes while the request runs: the key still reaches the token sheet.
    sheet->cancel();
    // Gives up the test's reference to the sheet, so the held work must finish without relying on
    // it.
    sheet.reset();
    worker.finish();
    ASSERT_TRUE(s.page.revealedKey());
    EXPECT_EQ(s.page.revealedKey()->name, "a b");
    // One call comes from cancelling and one from the creation that finished afterwards, so the
    // page has to bear being told twice that the sheet closed.
    EXPECT_EQ(s.dismissed, 2);
}

TEST(APIKeysPageModel, DeleteAsksFirstAndLeavesTheRowToTheReload) {
    KeysSession s;
    s.service.addApiKey(s.account.id, {"release"});
    s.service.addApiKey(s.account.id, {"full"});
    s.page.fetch();
    ASSERT_EQ(s.page.keyArea(), Area::table);
    // A copy, because the key is used again after later reloads have replaced the controller's
    // list.
    const APIKey doomed = s.controller.keys().at(0);

    s.page.requestDelete(doomed);
    auto confirmation = s.page.confirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->title, "Delete API Key?");
    EXPECT_EQ(confirmation->deleteButton, "Delete " + doomed.name);
    EXPECT_EQ(confirmation->message,
              "CI or scripts using " + doomed.name + " will stop working immediately.");
    s.page.cancelDelete();
    EXPECT_FALSE(s.page.keyToDelete());
    EXPECT_EQ(s.requestsTo("DELETE", "/v1/api-keys/" + doomed.id.toString()), 0);

    // The server refuses the deletion, so both rows must remain. A page that removed the row
    // before the answer came would show one key here.
    s.service.failWith("DELETE", "/v1/api-keys/" + doomed.id.toString(), 500);
    s.page.requestDelete(doomed);
    s.page.confirmDelete();
    EXPECT_FALSE(s.page.keyToDelete());
    EXPECT_EQ(s.controller.keys().size(), 2u);
    EXPECT_EQ(test::apiErrorKind(s.controller.error()), APIError::Kind::serverError);

    s.service.clearFaults();
    // The error of the failed attempt is cleared by hand, so the second deletion starts from a
    // clean state.
    s.controller.setError(nullptr);
    s.page.requestDelete(doomed);
    s.page.confirmDelete();
    ASSERT_EQ(s.controller.keys().size(), 1u);
    EXPECT_NE(s.controller.keys()[0].id, doomed.id);
}

TEST(APIKeysPageModel, SignedOutUntilAFetchSucceeds) {
    KeysSession s;
    s.service.addApiKey(s.account.id, {"release"});
    // A 401 on the list request puts the page into the signed-out area. No separate sign-in step
    // follows: the next fetch that succeeds brings the table back.
    s.service.failWith("GET", "/v1/api-keys", 401);
    s.page.fetch();
    EXPECT_EQ(s.page.keyArea(), Area::signedOut);
    EXPECT_FALSE(s.page.newKeyEnabled());
    s.service.clearFaults();
    s.page.fetch(); // "Try Again"
    EXPECT_EQ(s.page.keyArea(), Area::table);
}

} // namespace
} // namespace tarvo
