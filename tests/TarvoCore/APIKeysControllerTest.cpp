#include "TarvoCore/App/APIKeysController.hpp"

#include "ControllerTestSupport.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

namespace tarvo {
namespace {

using test::apiErrorKind;

TEST(APIKeysController, StartsLoadingWithNothing) {
    test::ServiceSession s;
    APIKeysController controller(s.client);
    EXPECT_TRUE(controller.isLoading());
    EXPECT_TRUE(controller.keys().empty());
    EXPECT_FALSE(controller.requiresAuthentication());
    EXPECT_FALSE(controller.error());
    EXPECT_TRUE(s.service.requests().empty());
}

TEST(APIKeysController, UnauthorizedFetchEmptiesTheListUntilALaterSuccess) {
    test::ServiceSession s;
    APIKeysController controller(s.client);
    s.service.addApiKey(s.account.id, {"release"});
    controller.fetch();
    ASSERT_EQ(controller.keys().size(), 1u);

    test::Notifications notified(controller);
    controller.fetch(); // the same list again
    EXPECT_EQ(notified["keys"], 0);
    EXPECT_EQ(notified["isLoading"], 2);

    s.service.failWith("GET", "/v1/api-keys", 500);
    controller.fetch();
    EXPECT_EQ(apiErrorKind(controller.error()), APIError::Kind::serverError);
    EXPECT_EQ(controller.keys().size(), 1u);

    s.service.failWith("GET", "/v1/api-keys", 401, R"({"message":"expired"})");
    notified.reset();
    controller.fetch();
    EXPECT_TRUE(controller.requiresAuthentication());
    EXPECT_TRUE(controller.keys().empty());
    EXPECT_FALSE(controller.isLoading());
    EXPECT_EQ(notified["error"], 0); // the earlier error stays as it was
    EXPECT_EQ(notified["keys"], 1);

    s.service.clearFaults();
    controller.fetch();
    EXPECT_FALSE(controller.requiresAuthentication());
    EXPECT_EQ(controller.keys().size(), 1u);
    EXPECT_EQ(apiErrorKind(controller.error()), APIError::Kind::serverError);
    controller.setError(nullptr);
    EXPECT_FALSE(controller.error());
}

TEST(APIKeysController, CreateSendsOneScopeAndReloadsBeforeReturning) {
    test::ServiceSession s;
    APIKeysController controller(s.client);
    std::optional<CreatedAPIKey> created = controller.create("CI", APIKeyScope::full);
    ASSERT_TRUE(created);
    EXPECT_EQ(s.service.requests().at(0).body, R"({"name":"CI","scopes":["full"]})");
    EXPECT_EQ(created->scope, APIKeyScope::full);
    EXPECT_FALSE(created->token.empty());
    ASSERT_EQ(controller.keys().size(), 1u);
    EXPECT_EQ(controller.keys()[0].id, created->id);
    EXPECT_EQ(s.requestsTo("GET", "/v1/api-keys"), 1);

    // A failed create returns nothing, loads nothing and keeps the list.
    s.service.failWith("POST", "/v1/api-keys", 400, R"({"message":"Name taken"})");
    test::Notifications notified(controller);
    EXPECT_FALSE(controller.create("CI", APIKeyScope::release));
    EXPECT_EQ(apiErrorKind(controller.error()), APIError::Kind::badRequest);
    EXPECT_EQ(controller.keys().size(), 1u);
    EXPECT_EQ(notified["isLoading"], 0);
    EXPECT_EQ(s.requestsTo("GET", "/v1/api-keys"), 1);
}

TEST(APIKeysController, CallsFromWorkersOverlapWhileTheUIThreadReadsAListThatNeverShrinks) {
    // The page fetches on one worker while a sheet creates on another, and the UI thread reads
    // the list meanwhile: an answer older than the one shown never replaces it.
    test::ServiceSession s;
    APIKeysController controller(s.client);
    constexpr int creations = 6;
    std::atomic<bool> done = false;
    std::thread fetcher([&] {
        while (!done)
            controller.fetch();
    });
    std::thread creator([&] {
        for (int i = 0; i < creations; ++i)
            EXPECT_TRUE(controller.create("K" + std::to_string(i), APIKeyScope::release));
        done = true;
    });
    std::size_t seen = 0;
    while (!done) {
        const std::vector<APIKey> keys = controller.keys();
        EXPECT_GE(keys.size(), seen);
        seen = keys.size();
        controller.error();
        controller.isLoading();
    }
    creator.join();
    fetcher.join();
    EXPECT_EQ(controller.keys().size(), std::size_t(creations));
    EXPECT_FALSE(controller.isLoading());
}

TEST(APIKeysController, AFetchDoesNotWaitForASlowOneAndTheNewerAnswerWins) {
    test::ServiceSession s;
    APIKeysController controller(s.client);
    s.service.addApiKey(s.account.id, {"release"});
    // The first fetch's answer (one key) is held back by the service for a long while.
    s.service.delay("GET", "/v1/api-keys", std::chrono::seconds(6));
    std::atomic<bool> slowEnded = false;
    std::thread slow([&] {
        controller.fetch();
        slowEnded = true;
    });
    while (s.requestsTo("GET", "/v1/api-keys") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    s.service.clearFaults();
    s.service.addApiKey(s.account.id, {"release"});

    controller.fetch(); // Try Again while the first one still waits
    EXPECT_FALSE(slowEnded) << "the second fetch waited for the first";
    EXPECT_EQ(controller.keys().size(), 2u);
    EXPECT_TRUE(controller.isLoading()); // the first is still on its way

    slow.join();
    EXPECT_EQ(controller.keys().size(), 2u); // the older answer came last and changed nothing
    EXPECT_FALSE(controller.isLoading());
}

TEST(APIKeysController, DeletingAnUnknownKeySetsTheErrorAndKeepsTheList) {
    test::ServiceSession s;
    APIKeysController controller(s.client);
    controller.create("one", APIKeyScope::release);
    const APIKey key = controller.keys().at(0);

    controller.deleteKey(key);
    EXPECT_TRUE(controller.keys().empty());
    EXPECT_FALSE(controller.error());

    controller.fetch();
    controller.deleteKey(key); // the service no longer knows it
    EXPECT_EQ(apiErrorKind(controller.error()), APIError::Kind::notFound);
    EXPECT_TRUE(controller.keys().empty());

    // An unauthorized delete is an ordinary error.
    s.service.failWith("DELETE", "/v1/api-keys/" + key.id.toString(), 401);
    controller.deleteKey(key);
    EXPECT_EQ(apiErrorKind(controller.error()), APIError::Kind::unauthorized);
    EXPECT_FALSE(controller.requiresAuthentication());
}

} // namespace
} // namespace tarvo
