/*
 * Drives a licensing controller against a test service that records its requests, and judges it by
 * the requests sent, the list held, the error kept and the notifications given. Changes to
 * products go through the controller's own state: a successful one is followed by a fetch, and
 * failures end up in error(). The Stripe check and issuing answer their caller directly and throw
 * instead. Request and notification counts add up over a test, so each expected number includes
 * what earlier steps caused.
 */
#include "TarvoCore/App/LicensingController.hpp"

#include "ControllerTestSupport.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

namespace tarvo {
namespace {

using test::apiErrorKind;

// Members are initialised in the order they are declared: the app is made through the session,
// then the controller and the path are built from both.
struct Products {
    test::ServiceSession s;
    Uuid app = s.addApp();
    LicensingController controller{s.client, app};
    std::string productsPath = "/v1/apps/" + app.toString() + "/products";
};

TEST(LicensingController, CreateIsFollowedByExactlyOneFetch) {
    Products p;
    EXPECT_TRUE(p.controller.isLoading());
    EXPECT_TRUE(p.controller.products().empty());

    test::Notifications notified(p.controller);
    p.controller.createProduct("Pro", "pro", 3, std::nullopt);
    EXPECT_EQ(p.s.requestsTo("POST", p.productsPath), 1);
    EXPECT_EQ(p.s.requestsTo("GET", p.productsPath), 1);
    ASSERT_EQ(p.controller.products().size(), 1u);
    EXPECT_EQ(p.controller.products()[0].name, "Pro");
    EXPECT_FALSE(p.controller.isLoading());
    EXPECT_EQ(notified["products"], 1);

    // The same list again notifies nobody of products.
    p.controller.fetchProducts();
    // The count is still the one from the creation, because the second fetch brought an equal
    // list.
    EXPECT_EQ(notified["products"], 1);

    // Only the POST is made to fail, so a reload would still get through and be counted. The GET
    // count stays at 2: one after the first creation, one from the explicit fetch.
    p.s.service.failWith("POST", p.productsPath, 422, R"({"message":"Identifier taken"})");
    p.controller.createProduct("Again", "pro", 1, 3600);
    EXPECT_EQ(apiErrorKind(p.controller.error()), APIError::Kind::clientError);
    EXPECT_EQ(p.s.requestsTo("GET", p.productsPath), 2);
    EXPECT_EQ(p.controller.products().size(), 1u);
}

TEST(LicensingController, CallsFromSeveralWorkersRunOneAtATimeAndReadersSeeWholeLists) {
    // The main window fetches while a page creates: each creation's reload follows it directly,
    // and the UI thread reads the list meanwhile.
    Products p;
    constexpr int creations = 6;
    // Set by the creator and read by both other threads, hence atomic.
    std::atomic<bool> done = false;
    std::thread fetcher([&] {
        while (!done)
            p.controller.fetchProducts();
    });
    std::thread creator([&] {
        for (int i = 0; i < creations; ++i)
            EXPECT_TRUE(p.controller.createProduct("P" + std::to_string(i), "p" + std::to_string(i), 1,
                                                   std::nullopt));
        done = true;
    });
    // Products are only added here, so the list may never get shorter. It would if a fetch begun
    // before a creation could store its older answer after that creation's reload.
    std::size_t seen = 0;
    while (!done) {
        const std::vector<Product> products = p.controller.products();
        EXPECT_GE(products.size(), seen);
        seen = products.size();
    }
    // The creator sets the flag that ends the fetcher's loop, so both joins return.
    creator.join();
    fetcher.join();
    EXPECT_EQ(p.controller.products().size(), std::size_t(creations));

    const std::vector<test::RecordedRequest> requests = p.s.service.requests();
    for (std::size_t i = 0; i < requests.size(); ++i)
        if (requests[i].method == "POST" && requests[i].path == p.productsPath) {
            // Checked before indexing, since a POST recorded last would have no successor to look
            // at.
            ASSERT_LT(i + 1, requests.size());
            EXPECT_EQ(requests[i + 1].method, "GET");
            EXPECT_EQ(requests[i + 1].path, p.productsPath);
        }
}

TEST(LicensingController, UpdateAndDeleteReloadOnSuccessOnly) {
    Products p;
    p.controller.createProduct("Pro", "pro", 3, std::nullopt);
    const Uuid id = p.controller.products().at(0).id;

    EXPECT_TRUE(p.controller.updateProduct(id, {.name = "Pro+"}));
    EXPECT_EQ(p.controller.products().at(0).name, "Pro+");
    // A change the service made counts as made even when the reload after it fails.
    p.s.service.failWith("GET", p.productsPath, 500);
    // The return value speaks for the change and error() for the reload, so a true result and a
    // server error stand together.
    EXPECT_TRUE(p.controller.updateProduct(id, {.name = "Pro 2"}));
    EXPECT_EQ(apiErrorKind(p.controller.error()), APIError::Kind::serverError);
    p.s.service.clearFaults();
    p.controller.setError(nullptr);
    EXPECT_TRUE(p.controller.deleteProduct(id));
    EXPECT_TRUE(p.controller.products().empty());
    // Taken after the successful deletion; the two refused changes below must leave it as it is.
    const int fetches = p.s.requestsTo("GET", p.productsPath);

    EXPECT_FALSE(p.controller.deleteProduct(id));
    EXPECT_EQ(apiErrorKind(p.controller.error()), APIError::Kind::notFound);
    EXPECT_FALSE(p.controller.updateProduct(id, {.name = "x"}));
    EXPECT_EQ(p.s.requestsTo("GET", p.productsPath), fetches);

    // A failed fetch keeps the list and sets the error; a later success leaves the error.
    p.controller.setError(nullptr);
    p.s.service.failWith("GET", p.productsPath, 500);
    p.controller.fetchProducts();
    EXPECT_EQ(apiErrorKind(p.controller.error()), APIError::Kind::serverError);
    p.s.service.clearFaults();
    p.controller.fetchProducts();
    // The error is still the one from the failed fetch, so whoever shows it must clear it with
    // setError(nullptr).
    EXPECT_TRUE(p.controller.error());
}

TEST(LicensingController, StripeCheckAndIssuingThrowAndLeaveTheStateAlone) {
    Products p;
    p.controller.createProduct("Pro", "pro", 2, std::nullopt);
    const Product before = p.controller.products().at(0);
    test::Notifications notified(p.controller);

    EXPECT_EQ(p.controller.validateStripe(before.id, std::nullopt, ""), StripeValidationResponse{});
    // The target ends at validate-stripe: the absent argument and the empty one add nothing after
    // it.
    EXPECT_EQ(p.s.service.requests().back().target,
              p.productsPath + "/" + before.id.toString() + "/validate-stripe");
    EXPECT_EQ(p.controller.validateStripe(before.id, "prod_1", "nope"),
              (StripeValidationResponse{true, false}));

    const License issued =
        p.controller.issueLicense(before.id, {.customerEmail = "c@example.com", .sendEmail = true});
    EXPECT_EQ(issued.customerEmail, "c@example.com");
    EXPECT_EQ(p.controller.products().at(0), before); // the licence count stays as last fetched

    // No product has this random id. The failure reaches the caller as an exception and, as
    // checked below, leaves error() unset.
    EXPECT_THROW(p.controller.issueLicense(Uuid::random(), {.sendEmail = false}), APIError);
    EXPECT_THROW(p.controller.validateStripe(Uuid::random(), std::nullopt, std::nullopt), APIError);
    EXPECT_FALSE(p.controller.error());
    EXPECT_EQ(notified["error"] + notified["products"] + notified["isLoading"], 0);
}

} // namespace
} // namespace tarvo
