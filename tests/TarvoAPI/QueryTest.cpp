/*
 * Checks the exact request target, path and query together, that APIClient sends for calls with
 * optional filters. Each case goes through targetOf, which runs the call against a fresh loopback
 * server and returns what the server recorded. Comparing whole strings pins the order and encoding
 * of the parameters as well as their presence.
 */
#include "APITestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

const std::string appId = "8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C";
const std::string productId = "5C2E7A0B-3F4D-4E51-9A6B-7C8D9E0F1A2B";

// The body must be one that the call can decode, such as "[]" for a list or "{}" for a record, or
// the call may throw before the target is read. A call that sends nothing makes at(0) throw, which
// fails the test.
std::string targetOf(const std::function<void(APIClient&)>& call, const std::string& body) {
    LoopbackHttpServer server;
    server.setHandler([body](const RecordedRequest&) {
        CannedResponse response;
        response.body = body;
        return std::optional(response);
    });
    APIClient client = makeClient(server.baseUrl(), "token");
    call(client);
    return server.requests().at(0).target;
}

} // namespace

TEST(APIClientQuery, LicenceListSendsGivenFiltersInOrder) {
    const std::string base = "/v1/apps/" + appId + "/licenses";
    // Given in lower case but expected in capitals as productId, since the client writes a Uuid in
    // its own form.
    const Uuid lowerCaseProduct = uuid("5c2e7a0b-3f4d-4e51-9a6b-7c8d9e0f1a2b");
    struct Case {
        LicenseListQuery query;
        std::string expected;
    };
    // Empty text counts as no filter, but a number is sent whenever it is present, even 0 or -3.
    // In values "+" becomes %2B and a blank %20, so a server that reads "+" as a blank still gets
    // the right text.
    const Case cases[] = {
        {{}, base},
        {{.email = "", .status = ""}, base},
        {{.email = "jo+tag@example.com", .status = "past_due", .productID = lowerCaseProduct, .page = 0},
         base + "?email=jo%2Btag%40example.com&status=past_due&productId=" + productId + "&page=0"},
        {{.status = "active", .page = -3}, base + "?status=active&page=-3"},
        {{.email = "Ann Lee ", .productID = lowerCaseProduct},
         base + "?email=Ann%20Lee%20&productId=" + productId},
        {{.page = 12}, base + "?page=12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            targetOf([&](APIClient& client) { client.fetchLicenses(uuid(appId), c.query).readable; }, "[]"),
            c.expected);
}

TEST(APIClientQuery, StripeCheckSendsGivenIdentifiersInOrder) {
    const std::string base = "/v1/apps/" + appId + "/products/" + productId + "/validate-stripe";
    using Text = std::optional<std::string>;
    struct Case {
        Text product;
        Text price;
        std::string expected;
    };
    // Each identifier is independent: a price alone starts the query with "?", and with both given
    // the product comes first.
    const Case cases[] = {
        {std::nullopt, std::nullopt, base},
        {"", "", base},
        {std::nullopt, "price_1+2", base + "?stripePriceId=price_1%2B2"},
        {"prod_A", "price_B", base + "?stripeProductId=prod_A&stripePriceId=price_B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(targetOf(
                      [&](APIClient& client) {
                          client.validateStripe(uuid(appId), uuid(productId), c.product, c.price);
                      },
                      "{}"),
                  c.expected);
}
