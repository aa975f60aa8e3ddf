/*
 * Exercises the sheet that creates a licensing product, from typed text to the request body the
 * service receives. CreateSession builds sheets on the licensing controller of its base class and
 * records the two callbacks: the product that was created and the request to close. The tests fill
 * in fields, call create, then compare the POST requests, the callbacks and the sheet's error. A
 * runner passed to the sheet decides whether the blocking call finishes at once or is held back to
 * look at the state in between.
 */
#include "Settings/Licensing/CreateProductModel.hpp"

#include "Settings/Licensing/ProductNumbers.hpp"

#include "LicensingFixtures.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using test::apiErrorKind;
using Json = nlohmann::json;

struct CreateSession : test::LicensingSession {
    // Built from appPath, which belongs to the base class and is therefore ready before this
    // initialiser runs.
    std::string productsPath = appPath + "/products";
    std::vector<Product> created;
    int dismissed = 0;

    // The callbacks capture the session, so it must outlive any creation still running. The sheet
    // is held by shared_ptr because a running creation keeps its model alive after the caller lets
    // go.
    std::shared_ptr<CreateProductModel> sheet(BlockingRunner run = test::runAtOnce) {
        return std::make_shared<CreateProductModel>(
            licensing, std::move(run), [this](const Product& product) { created.push_back(product); },
            [this] { ++dismissed; });
    }
    // Gives a null Json when nothing was sent, so a comparison fails plainly where back() on an
    // empty list would be undefined.
    Json lastCreateBody() const {
        auto posts = requestsFor("POST", productsPath);
        return posts.empty() ? Json() : Json::parse(posts.back().body);
    }
};

TEST(CreateProductModel, TheIdentifierIsASlugOfTheNameUntilTheFieldIsEdited) {
    CreateSession s;
    auto sheet = s.sheet();
    struct Case {
        std::string name;
        std::string identifier;
    } names[] = {
        {"My Product", "my-product"},
        {"  Café Déjà Vu 2!  ", "cafe-deja-vu-2"},
        {"Pro -- Plus", "pro-plus"},
        {"Привет", ""},
        {"   ", ""},
    };
    // One sheet takes all the names in turn, so setting a name does not itself end the derivation.
    // Accents are dropped, runs of other characters become one hyphen and the ends are trimmed:
    // "Pro -- Plus" gives "pro-plus". Cyrillic letters leave nothing, and an empty identifier
    // disables Create.
    for (const Case& c : names) {
        sheet->setName(c.name);
        EXPECT_EQ(sheet->identifier(), c.identifier) << c.name;
        EXPECT_EQ(sheet->createEnabled(), !c.identifier.empty()) << c.name;
    }

    // Typed key by key into the identifier field.
    struct Key {
        std::string text;
        std::string shown;
    } keys[] = {{"M", "m"},
                {"My", "my"},
                {"my ", "my-"},
                {"my-P", "my-p"},
                {"my-product", "my-product"},
                {"my-product-", "my-product-"},
                {" ", ""},
                {"-", ""}};
    // A trailing hyphen has to survive while typing: "my " shows "my-", so that the next key can
    // make "my-p". A leading space or hyphen is dropped at once.
    for (const Key& k : keys) {
        sheet->editIdentifier(k.text);
        EXPECT_EQ(sheet->identifier(), k.shown) << k.text;
    }
    // An edit, even one that empties the field, ends the derivation.
    sheet->setName("Other Name");
    EXPECT_EQ(sheet->identifier(), "");
    EXPECT_FALSE(sheet->createEnabled());
    sheet->create(); // disabled: nothing sent
    EXPECT_TRUE(s.requestsFor("POST", s.productsPath).empty());

    sheet->editIdentifier("pro ");
    EXPECT_EQ(sheet->identifier(), "pro-");
    // The field keeps its trailing hyphen; the trimmed form is what goes into the request.
    EXPECT_EQ(sheet->normalizedIdentifier(), "pro");
    sheet->setName(" "); // spaces count as a name
    EXPECT_TRUE(sheet->createEnabled());
    sheet->create();
    EXPECT_EQ(s.lastCreateBody(), (Json{{"name", " "}, {"identifier", "pro"}, {"deviceLimit", 1}}));
}

TEST(CreateProductModel, DeviceLimitAndDaysAreReadStrictly) {
    // Text counts as a number only if all of it is one, with an optional sign. An unreadable or
    // oversized limit falls back to 1, yet a readable 0 or -2 is sent as it stands. Days that are
    // unreadable, zero or negative send no duration at all, while 30 days give 30 * 86400 =
    // 2592000 seconds.
    struct Case {
        std::string devices;
        std::string days;
        std::int64_t sentLimit;
        std::optional<std::int64_t> sentSeconds;
    } cases[] = {
        {"", "", 1, std::nullopt},
        {"abc", "0", 1, std::nullopt},
        {" 5", "-5", 1, std::nullopt},
        {"5 ", "abc", 1, std::nullopt},
        {"2.5", " 30", 1, std::nullopt},
        {"99999999999999999999", "1", 1, 86400},
        {"+3", "30", 3, 2592000},
        {"007", "+30", 7, 2592000},
        {"0", "106751991167300", 0, std::int64_t{106751991167300} * 86400},
        {"-2", "-99999999999999999999", -2, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        CreateSession s;
        auto sheet = s.sheet();
        sheet->setName("Product " + std::to_string(++n));
        sheet->setDeviceLimit(c.devices);
        sheet->setDurationDays(c.days);
        sheet->create();
        // The whole body is compared, so without a duration the key has to be absent, not null.
        Json expected{{"name", sheet->name()},
                      {"identifier", sheet->normalizedIdentifier()},
                      {"deviceLimit", c.sentLimit}};
        if (c.sentSeconds)
            expected["durationInSeconds"] = *c.sentSeconds;
        EXPECT_EQ(s.lastCreateBody(), expected) << c.devices << " / " << c.days;
        EXPECT_FALSE(sheet->error());
    }
}

TEST(CreateProductModel, DaysTooManyForSecondsAreRefusedWithAReasonAndNothingIsSent) {
    // 106751991167300 days make 9223372036854720000 seconds, 55807 below the largest 64-bit signed
    // value, so one more day overflows. The second text does not even fit as a number of days;
    // being positive, it is refused and not ignored.
    for (const char* days : {"106751991167301", "99999999999999999999"}) {
        CreateSession s;
        auto sheet = s.sheet();
        sheet->setName("Forever-ish");
        sheet->setDurationDays(days);
        sheet->create();
        EXPECT_TRUE(s.requestsFor("POST", s.productsPath).empty()) << days;
        EXPECT_EQ(s.dismissed, 0);
        // Must stop the test here: rethrowing a null exception_ptr is undefined.
        ASSERT_TRUE(sheet->error());
        try {
            std::rethrow_exception(sheet->error());
        } catch (const DurationTooLongError& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr("at most 106751991167300 days"));
        }
        EXPECT_FALSE(sheet->isCreating());
    }
}

TEST(CreateProductModel, SuccessIsJudgedByThisCreationAlone) {
    CreateSession s;
    s.addProduct("Existing");
    s.licensing->fetchProducts();
    // An error left in the controller by an earlier call.
    s.licensing->setError(std::make_exception_ptr(Error("old failure")));
    auto sheet = s.sheet();
    sheet->setName("Pro");
    sheet->create();
    EXPECT_EQ(s.dismissed, 1);
    ASSERT_EQ(s.created.size(), 1u);
    EXPECT_EQ(s.created[0].name, "Pro");
    EXPECT_FALSE(sheet->error());

    // The product is made but the reload after it fails: the sheet still closes, with no alert,
    // and no second product is created.
    s.service.failWith("GET", s.productsPath, 500);
    auto second = s.sheet();
    second->setName("Team");
    second->create();
    EXPECT_EQ(s.dismissed, 2);
    EXPECT_FALSE(second->error());
    EXPECT_EQ(s.created.size(), 1u);                             // not in the list it could not reload
    EXPECT_EQ(s.requestsFor("POST", s.productsPath).size(), 3u); // "Existing", "Pro", "Team"
    s.service.clearFaults();

    // The service refuses: the sheet stays open with every entry; the error moves to the sheet.
    auto third = s.sheet();
    // "Pro" was created above, so the service rejects the same product again.
    third->setName("Pro");
    third->setDeviceLimit("4");
    third->create();
    EXPECT_EQ(apiErrorKind(third->error()), APIError::Kind::clientError);
    // The controller's own error is cleared, so the failure is held in one place, the sheet.
    EXPECT_FALSE(s.licensing->error());
    EXPECT_EQ(s.dismissed, 2);
    EXPECT_EQ(third->deviceLimit(), "4");
    EXPECT_TRUE(third->createEnabled());
}

TEST(CreateProductModel, ACreationStillRunningKeepsItsSheetModelAndDisablesCreate) {
    CreateSession s;
    test::HeldRunner held;
    auto sheet = s.sheet(held.runner());
    sheet->setName("Pro");
    sheet->create();
    EXPECT_FALSE(sheet->createEnabled());
    sheet->create();
    // The second call queued no work: create checks for a running creation itself and does not
    // rely on the button being disabled.
    EXPECT_EQ(held.held.size(), 1u);
    std::weak_ptr<CreateProductModel> weak = sheet;
    sheet.reset(); // the sheet closed
    // The held work owns the model. Were it to hold a plain pointer, finishing after the sheet
    // closed would touch a destroyed object.
    EXPECT_FALSE(weak.expired());
    held.finish();
    EXPECT_EQ(s.created.size(), 1u);
}

} // namespace
} // namespace tarvo
