/*
 * Exercises the local HTTP server that stands in for remote services in tests. A request gets its
 * canned answer if there is one, otherwise the handler is asked, and with no answer from either
 * the client sees 404. Requests are kept in order of arrival for the test to inspect afterwards.
 */
#include "support/LoopbackHttpServer.hpp"

#include <gmock/gmock.h>

using namespace tarvo::test;

TEST(LoopbackHttpServer, RecordsRequestsAndAnswersCannedResponses) {
    LoopbackHttpServer server;
    server.answer("POST", "/v1/apps", {.status = 201, .body = R"({"id":"1"})"});

    httplib::Client client("127.0.0.1", server.port());
    auto created = client.Post("/v1/apps?x=%2B1", {{"Authorization", "Bearer abc"}}, R"({"name":"App"})",
                               "application/json");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, 201);
    EXPECT_EQ(created->body, R"({"id":"1"})");

    auto missing = client.Get("/v1/unknown");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    // The request answered with 404 is recorded too, so a test can notice calls it did not expect.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    // The target keeps the query and its escapes exactly as sent, so %2B is not turned into a
    // plus; path stops before the question mark.
    EXPECT_EQ(requests[0].target, "/v1/apps?x=%2B1");
    EXPECT_EQ(requests[0].path, "/v1/apps");
    // The lower-case name finds the header sent as "Authorization", as header names ignore case.
    EXPECT_EQ(requests[0].header("authorization"), "Bearer abc");
    EXPECT_EQ(requests[0].body, R"({"name":"App"})");
    EXPECT_EQ(requests[1].path, "/v1/unknown");
}

TEST(LoopbackHttpServer, AsksTheHandlerForRequestsWithoutCannedAnswer) {
    LoopbackHttpServer server;
    server.setHandler([](const RecordedRequest& request) -> std::optional<CannedResponse> {
        if (request.method == "DELETE")
            return CannedResponse{.status = 204, .contentType = ""};
        // An empty optional declines the request, which is why the GET below ends in 404.
        return std::nullopt;
    });
    httplib::Client client(server.baseUrl());
    auto deleted = client.Delete("/v1/apps/1");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 204);
    EXPECT_EQ(client.Get("/v1/apps/1")->status, 404);
}
