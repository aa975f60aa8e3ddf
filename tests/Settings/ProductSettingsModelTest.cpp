/*
 * Runs the product page's model against the fake service through the real licensing controller,
 * checking both what is sent and what is shown. Saves and deletions finish within the call, while
 * Stripe checks can be held back to answer late. A check goes out 300 ms after the last change of
 * an id, measured on the manual clock, and an answer overtaken by a newer schedule is dropped. A
 * successful save shows its mark for one second and then schedules a check.
 */
#include "Settings/Licensing/ProductSettingsModel.hpp"

#include "Settings/Licensing/ProductNumbers.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"

#include "LicensingFixtures.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using test::apiErrorKind;
using Json = nlohmann::json;
using State = ProductSettingsModel::StripeFieldState;
using Button = ProductSettingsModel::ButtonState;

// The stored product has a limit of 3 and a duration of 30 days; the limit is what a save falls
// back on when its field cannot be read. The page's actions point into this object, so it must
// outlive the page.
struct ProductPage : test::LicensingSession {
    ProductResponse stored = addProduct("Pro", 3, 86400 * 30);
    std::string productPath = appPath + "/products/" + stored.id.toString();
    std::string checkPath = productPath + "/validate-stripe";
    test::ManualClock clock;
    test::HeldRunner checks;
    int deleted = 0, saved = 0;

    // Fetched anew on each call, so a test that changes the product at the service must do so
    // before it asks for the page.
    Product product() {
        licensing->fetchProducts();
        return licensing->products().at(0);
    }
    // The check runner can be replaced so that a test holds the answers. The other two run at
    // once, which lets a test look at the result right after a save or a deletion.
    std::shared_ptr<ProductSettingsModel> page(Product shown, BlockingRunner check = test::runAtOnce) {
        return std::make_shared<ProductSettingsModel>(
            std::move(shown), licensing,
            ProductSettingsModel::Runners{test::runAtOnce, std::move(check), test::runAtOnce},
            ProductSettingsModel::Actions{[] {}, [this] { ++deleted; }, [this] { ++saved; }}, clock);
    }
    std::shared_ptr<ProductSettingsModel> page() { return page(product()); }
    int checksSent() const { return int(requestsFor("GET", checkPath).size()); }
};

TEST(ProductSettingsModel, DaysFieldShowsWholeDaysOfTheStoredDuration) {
    struct Case {
        std::optional<std::int64_t> seconds;
        std::string days;
    } cases[] = {{std::nullopt, ""}, {90000, "1"}, {3600, "0"}, {0, ""}, {-86400, ""}, {2592000, "30"}};
    // Days are rounded down: 90000 seconds are a day and an hour and show 1, and 3600 seconds show
    // 0. A zero or negative duration shows an empty field, as an absent one does.
    for (const Case& c : cases)
        EXPECT_EQ(ProductSettingsModel::daysText(c.seconds), c.days);
}

// Numbers must be readable as a whole: +30 gives 30 * 86400 = 2592000, but a space before or
// after, or the word days, makes the text unreadable. A limit that can be read goes out even when
// it is 0 or -2. An empty id is left out, while one of two spaces is sent as it stands.
TEST(ProductSettingsModel, SaveSendsEveryPresentValueAsTheRulesReadThem) {
    struct Case {
        std::string name, devices, days, productId, priceId;
        Json body;
    } cases[] = {
        {"Pro", "5", "30", "", "", {{"name", "Pro"}, {"deviceLimit", 5}, {"durationInSeconds", 2592000}}},
        {"",
         "0",
         "+30",
         "prod_1",
         "",
         {{"name", ""}, {"deviceLimit", 0}, {"durationInSeconds", 2592000}, {"stripeProductId", "prod_1"}}},
        {"Pro", "-2", "0", "", "  ", {{"name", "Pro"}, {"deviceLimit", -2}, {"stripePriceId", "  "}}},
        // An unreadable limit is the product's; an unreadable or non-positive duration is left out.
        {"Pro", "", "-3", "", "", {{"name", "Pro"}, {"deviceLimit", 3}}},
        {"Pro", "many", " 30", "", "", {{"name", "Pro"}, {"deviceLimit", 3}}},
        {"Pro", "5 ", "30 days", "", "", {{"name", "Pro"}, {"deviceLimit", 3}}},
        {"Pro", "1", "", "", "", {{"name", "Pro"}, {"deviceLimit", 1}}},
    };
    // Each row needs its own service, because the body check expects exactly one POST.
    for (const Case& c : cases) {
        ProductPage s;
        auto page = s.page();
        page->setName(c.name);
        page->setDeviceLimit(c.devices);
        page->setDurationDays(c.days);
        page->setStripeProductId(c.productId);
        page->setStripePriceId(c.priceId);
        page->save();
        EXPECT_EQ(s.onlyBody("POST", s.productPath), c.body) << c.devices << " / " << c.days;
        EXPECT_EQ(page->buttonState(), Button::done);
    }
}

TEST(ProductSettingsModel, SaveShowsDoneForOneSecondIgnoresPressesMeanwhileThenChecksStripe) {
    ProductPage s;
    auto page = s.page();
    page->setStripeProductId("prod_A");
    // Lets the check of the typed id go out before the save, so that the count of two further down
    // proves a check of its own after the save.
    s.clock.advance(300ms);
    EXPECT_EQ(s.checksSent(), 1);
    page->save();
    // The first save has already finished here, so this press meets the done mark and is ignored.
    page->save();
    EXPECT_EQ(page->buttonState(), Button::done);
    EXPECT_EQ(s.saved, 1);
    // One millisecond short of the full second, so the next press still counts as too early. The
    // last millisecond ends the mark and schedules the check, which shows as loading before its
    // request goes out.
    s.clock.advance(999ms);
    page->save(); // Command-S during the success mark
    EXPECT_EQ(s.requestsFor("POST", s.productPath).size(), 1u);
    s.clock.advance(1ms);
    EXPECT_EQ(page->buttonState(), Button::idle);
    EXPECT_EQ(page->productIdState(), State::loading);
    s.clock.advance(300ms);
    EXPECT_EQ(s.checksSent(), 2);
    EXPECT_EQ(page->productIdState(), State::valid);
}

TEST(ProductSettingsModel, AFailedSaveShowsTheAlertAndNeverTheDoneMark) {
    ProductPage s;
    auto page = s.page();
    s.service.failWith("POST", s.productPath, 500, R"({"error":"Down."})");
    page->save();
    EXPECT_EQ(apiErrorKind(page->error()), APIError::Kind::serverError);
    EXPECT_EQ(page->buttonState(), Button::idle);
    EXPECT_FALSE(s.licensing->error()); // reported once, here
    EXPECT_EQ(s.saved, 0);
    page->clearError();

    // Days beyond what seconds can hold: refused with the reason, nothing sent.
    s.service.clearFaults();
    // One day too many: a signed 64-bit count of seconds holds 9223372036854775807 / 86400 =
    // 106751991167300 whole days.
    page->setDurationDays("106751991167301");
    page->save();
    EXPECT_THROW(std::rethrow_exception(page->error()), DurationTooLongError);
    EXPECT_EQ(page->buttonState(), Button::idle);
    // The one POST counted is the failed save above; the refused save added none.
    EXPECT_EQ(s.requestsFor("POST", s.productPath).size(), 1u);
}

TEST(ProductSettingsModel, StripeChecksWaitForTheLastKeystrokeAndOnlyTheLatestAnswerCounts) {
    ProductPage s;
    auto page = s.page(s.product(), s.checks.runner());
    // Nothing stored: coming on screen checks nothing.
    page->appeared();
    s.clock.advance(1s);
    EXPECT_TRUE(s.checks.held.empty());

    page->setStripeProductId("p");
    s.clock.advance(100ms);
    page->setStripeProductId("pr");
    s.clock.advance(100ms);
    page->setStripeProductId("pro");
    EXPECT_EQ(page->productIdState(), State::loading);
    EXPECT_EQ(page->priceIdState(), State::idle);
    // The wait restarts with each keystroke. It counts from pro and not from p, so nothing has
    // gone out after 299 ms, and one check starts at 300.
    s.clock.advance(299ms);
    EXPECT_TRUE(s.checks.held.empty());
    s.clock.advance(1ms);
    ASSERT_EQ(s.checks.held.size(), 1u);

    // A newer check is scheduled while the first one runs: the first answer is dropped.
    page->setStripePriceId("price_1");
    s.checks.finish();
    // The loading mark now belongs to the newer check, which is still in its 300 ms wait.
    EXPECT_EQ(page->productIdState(), State::loading);
    s.clock.advance(300ms);
    s.checks.finish();
    // One answer carries both verdicts, and here they differ, so each field has to take its own.
    EXPECT_EQ(page->productIdState(), State::invalid);
    EXPECT_EQ(page->priceIdState(), State::valid);
    auto checks = s.requestsFor("GET", s.checkPath);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[1].target, s.checkPath + "?stripeProductId=pro&stripePriceId=price_1");

    // Emptying both fields clears both marks at once and asks nothing.
    page->setStripeProductId("");
    page->setStripePriceId("");
    EXPECT_EQ(page->productIdState(), State::idle);
    EXPECT_EQ(page->priceIdState(), State::idle);
    // Longer than the 300 ms wait, so a check left scheduled by the edits would show up among the
    // held ones.
    s.clock.advance(1s);
    EXPECT_TRUE(s.checks.held.empty());

    // A failed check marks each filled field invalid and shows no alert.
    s.service.failWith("GET", s.checkPath, 500);
    page->setStripePriceId("price_2");
    s.clock.advance(300ms);
    s.checks.finish();
    EXPECT_EQ(page->priceIdState(), State::invalid);
    EXPECT_EQ(page->productIdState(), State::idle);
    EXPECT_FALSE(page->error());
}

TEST(ProductSettingsModel, StoredIdsAreCheckedWhenThePageAppears) {
    ProductPage s;
    // Stored before the page fetches the product, so the id arrives with it and not as an edit.
    // Coming on screen is then what schedules the check.
    s.client->updateProduct({.stripeProductId = "prod_X"}, s.app, s.stored.id);
    auto page = s.page();
    page->appeared();
    EXPECT_EQ(page->productIdState(), State::loading);
    s.clock.advance(300ms);
    // Only the product's verdict came back: the price's mark stays empty.
    EXPECT_EQ(page->productIdState(), State::valid);
    EXPECT_EQ(page->priceIdState(), State::idle);
    EXPECT_EQ(s.requestsFor("GET", s.checkPath).at(0).target, s.checkPath + "?stripeProductId=prod_X");
}

TEST(ProductSettingsModel, DeletionLeavesThePageOnlyOnceTheServiceDeletedTheProduct) {
    ProductPage s;
    auto page = s.page();
    EXPECT_EQ(page->deleteConfirmationTitle(), "Delete Pro?");
    page->setName("Renamed"); // the dialog names the stored product
    EXPECT_EQ(page->deleteConfirmationTitle(), "Delete Pro?");
    page->requestDelete();
    EXPECT_TRUE(page->isDeleteConfirmationPresented());
    page->dismissDelete();
    EXPECT_EQ(s.requestsFor("DELETE", s.productPath).size(), 0u);

    s.service.failWith("DELETE", s.productPath, 500);
    page->requestDelete();
    // The question closes on confirmation whatever the outcome. The failure shows as an error, and
    // the action that leaves the page is not called.
    page->confirmDelete();
    EXPECT_FALSE(page->isDeleteConfirmationPresented());
    EXPECT_EQ(s.deleted, 0);
    EXPECT_EQ(apiErrorKind(page->error()), APIError::Kind::serverError);

    s.service.clearFaults();
    // The dialog is already closed here; confirming does not depend on it being open.
    page->confirmDelete();
    EXPECT_EQ(s.deleted, 1);
    EXPECT_TRUE(s.licensing->products().empty());
}

TEST(ProductSettingsModel, CheckoutLinkIsTheServicesCheckoutPageOfTheProduct) {
    ProductPage s;
    auto page = s.page();
    // The link is built from the product's id. The literal ending below also catches a changed
    // path inside the URL builder itself.
    EXPECT_EQ(page->checkoutURL().toStdString(), ServiceURL::productCheckoutURL(s.stored.id).text());
    EXPECT_THAT(page->checkoutURL().toStdString(),
                testing::EndsWith("/v1/checkout/" + s.stored.id.toString()));
}

} // namespace
} // namespace tarvo
