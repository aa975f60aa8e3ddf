/*
 * Runs the products commands against a test service and checks three things together: the exit
 * status and text of each run, the HTTP requests it sent, and what the service holds afterwards,
 * read through a separate client. Commands first look up the app by bundle identifier and then
 * work on its products, so a failed lookup or a malformed argument must show as missing later
 * requests. Usage errors end with status 64 on standard error, while refusals by the command or
 * the service end with status 1 and a message on standard output.
 */
#include "ServiceCommandFixture.hpp"

#include "support/ChildProcess.hpp"
#include "support/PseudoTerminal.hpp"
#include "support/TestPaths.hpp"

#include "KeyChain/MacKeyChainStore.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace tarvo;
using namespace tarvo::test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// Adds product helpers to the shared service fixture. Products are seeded through the client and
// not through the command under test, so a fault in `create` cannot hide one in list, update or
// delete.
struct ProductsCommand : ServiceCommandFixture {
    // The name doubles as the identifier, so a test that seeds several products must give each its
    // own name. The device limit is fixed at 2, which the list test expects in its Device Limit
    // column; without `seconds` the product has no duration and is listed as Perpetual.
    ProductResponse seed(const std::string& name, std::optional<std::int64_t> seconds = std::nullopt) {
        return client->createProduct(
            {.name = name, .identifier = name, .deviceLimit = 2, .durationInSeconds = seconds}, appId);
    }
    // Needs at least one recorded request with a JSON body; a run that was refused before sending
    // has nothing to look at here.
    nlohmann::json lastBody() const { return nlohmann::json::parse(service.requests().back().body); }
    std::string checkout(const Uuid& id) const { return service.baseUrl() + "/v1/checkout/" + id.toString(); }
};

} // namespace

TEST_F(ProductsCommand, CreateSlugsTheIdentifierAndConvertsDaysToSeconds) {
    struct Case {
        std::vector<std::string> options;
        nlohmann::json body;
    };
    // The bodies are compared whole, so a duration that was not given must be absent, not null.
    // The identifier is slugged from the name (Über Pro becomes uber-pro) or from the option (Pro
    // Plan! becomes pro-plan), but an empty option is kept empty and does not fall back to the
    // name. A name without any Latin letters gives an empty slug, which is still sent. Thirty days
    // become 30 * 86400 = 2592000 seconds, and zero or negative numbers pass through to the
    // service unchanged.
    const Case cases[] = {
        {{"--name", "Pro License"},
         {{"name", "Pro License"}, {"identifier", "pro-license"}, {"deviceLimit", 1}}},
        {{"--name", "Pro", "--identifier", "Pro Plan!"},
         {{"name", "Pro"}, {"identifier", "pro-plan"}, {"deviceLimit", 1}}},
        {{"--name", "Team", "--identifier", ""}, {{"name", "Team"}, {"identifier", ""}, {"deviceLimit", 1}}},
        {{"--name", "Über Pro", "--duration-days", "30", "--device-limit", "0"},
         {{"name", "Über Pro"},
          {"identifier", "uber-pro"},
          {"deviceLimit", 0},
          {"durationInSeconds", 30 * 86400}}},
        {{"--name", "Trial", "--duration-days", "0", "--device-limit", "-3"},
         {{"name", "Trial"}, {"identifier", "trial"}, {"deviceLimit", -3}, {"durationInSeconds", 0}}},
        {{"--name", "日本語"}, {{"name", "日本語"}, {"identifier", ""}, {"deviceLimit", 1}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"products", "create", "-b", bundleId};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        auto result = run(arguments);
        // Only what was sent matters in this test, so the exit status is left unchecked. The
        // failure message shows options[1], the product's name, to tell the cases apart.
        EXPECT_EQ(lastBody(), c.body) << c.options[1];
        EXPECT_THAT(takeRequests(), ElementsAre("GET /v1/apps/com.example.Notes/details",
                                                "POST /v1/apps/" + appId.toString() + "/products"));
        (void)result;
    }
}

TEST_F(ProductsCommand, CreateReportsTheStoredProduct) {
    auto result = run({"products", "create", "-b", bundleId, "--name", "Pro License"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    auto products = client->fetchProducts(appId).readable;
    // Must stop the test here if it fails, because the next line reads the first element.
    ASSERT_EQ(products.size(), 1u);
    auto id = products[0].id.toString();
    EXPECT_THAT(result.out, HasSubstr(" Created product Pro License\n"
                                      "  ID: " +
                                      id +
                                      "\n"
                                      "  Identifier: pro-license\n"
                                      "  Checkout: " +
                                      checkout(products[0].id) + "\n"));
    EXPECT_EQ(result.err, "");

    // The service refuses a second product with the same identifier.
    auto again = run({"products", "create", "-b", bundleId, "--name", "Pro License"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "Failed to create product: A product with this identifier already exists. (409)\n");
}

TEST_F(ProductsCommand, FailuresOfTheAppLookupUseTheCommandsPrefix) {
    auto unknown = run({"products", "create", "-b", "com.example.Missing", "--name", "Pro"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_THAT(unknown.out, HasSubstr("Failed to create product: "));
    // The list is exact: after the failed lookup no POST may follow.
    EXPECT_THAT(takeRequests(), ElementsAre("GET /v1/apps/com.example.Missing/details"));

    runner.environment.variables["TARVO_TOKEN"] = "tok_unknown";
    // The copy has to be taken after the token is set, because the lambda below captures it by
    // value and would not see a later change to the environment.
    auto variables = runner.environment.variables;
    auto settings = std::make_shared<MockStorageController>();
    // Replaces the way the runner gets its services, so that the container is built from these
    // variables and the run carries the unknown token. The settings object is captured as a shared
    // pointer and so outlives this scope for as long as the lambda does.
    runner.environment.makeContainer = [=] {
        return DependencyContainer::make(variables, std::make_shared<MacKeyChainStore>(), settings);
    };
    auto refused = run({"products", "list", "-b", bundleId});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "Failed to fetch products: Missing or invalid bearer token.\n");
}

TEST_F(ProductsCommand, IntegerOptionsTakeDecimalTextInRangeOnly) {
    struct Case {
        const char* option;
        const char* text;
        std::optional<std::int64_t> sent; // absent: refused as a usage error
    };
    // Accepted text is an optional single sign and decimal digits, with a leading zero meaning
    // nothing special: 010 is ten, not eight. Device limits reach both ends of the 64-bit range.
    // Days are limited by their product with 86400: 106751991167300 days give 9223372036854720000
    // seconds, which still fits below 9223372036854775807, while one day more would pass it and is
    // refused instead of wrapping round.
    const Case cases[] = {
        {"--device-limit", "5", 5},
        {"--device-limit", "+5", 5},
        {"--device-limit", "-5", -5},
        {"--device-limit", "010", 10},
        {"--device-limit", "9223372036854775807", INT64_MAX},
        {"--device-limit", "-9223372036854775808", INT64_MIN},
        {"--device-limit", "9223372036854775808", std::nullopt},
        {"--device-limit", "99999999999999999999", std::nullopt},
        {"--device-limit", "0x10", std::nullopt},
        {"--device-limit", "0b1", std::nullopt},
        {"--device-limit", "1e3", std::nullopt},
        {"--device-limit", " 5", std::nullopt},
        {"--device-limit", "5 ", std::nullopt},
        {"--device-limit", "1.5", std::nullopt},
        {"--device-limit", "+-5", std::nullopt},
        {"--device-limit", "", std::nullopt},
        {"--duration-days", "010", 10 * 86400},
        {"--duration-days", "106751991167300", 106751991167300 * 86400},
        {"--duration-days", "106751991167301", std::nullopt},
        {"--duration-days", "-106751991167301", std::nullopt},
        {"--duration-days", "1.5", std::nullopt},
    };
    int made = 0;
    for (const auto& c : cases) {
        std::string option = c.option;
        // Each product its own name: the service refuses a second one with the same identifier.
        auto name = "Plan " + std::to_string(++made);
        auto result = run({"products", "create", "-b", bundleId, "--name", name, option, c.text});
        if (!c.sent) {
            EXPECT_EQ(result.status, 64) << option << " " << c.text;
            // The message stops at "is " because the reason that follows differs between malformed
            // and out-of-range text.
            EXPECT_THAT(result.err, HasSubstr("Error: " + option + ": the value '" + c.text + "' is "));
            EXPECT_EQ(result.out, "");
            // Refusal happens while the arguments are parsed, so not even the app lookup may have
            // been sent.
            EXPECT_TRUE(takeRequests().empty());
            continue;
        }
        EXPECT_EQ(result.status, 0) << option << " " << c.text << result.err;
        auto key = option == "--device-limit" ? "deviceLimit" : "durationInSeconds";
        EXPECT_EQ(lastBody()[key], *c.sent) << option << " " << c.text;
    }
}

TEST_F(ProductsCommand, ListShowsEveryProductInTheServicesOrder) {
    // Durations are shown in whole days, rounded down: 86399 seconds are one second short of a day
    // and read 0 days, while 86400 read 1 days, with no special singular. The four are created in
    // an order that is neither alphabetical nor by length, so any sorting by the command would
    // show.
    auto month = seed("Monthly", 30 * 86400);
    auto almost = seed("Almost", 86399);
    auto day = seed("Day", 86400);
    auto forever = seed("Forever");
    auto result = run({"products", "list", "-b", bundleId});
    EXPECT_EQ(result.status, 0);
    auto rows = lines(result.out);
    // One header line and four products; an assertion, since the rows are indexed below.
    ASSERT_EQ(rows.size(), 5u) << result.out;
    EXPECT_THAT(rows[0], testing::MatchesRegex("ID +Name +Device Limit +Duration +Licenses +Checkout URL"));
    // Builds a regular expression, not literal text: each " +" stands for one or more spaces, so
    // the column widths may change without breaking the test. The 2 is the device limit from
    // `seed` and the 0 the number of licenses.
    auto row = [&](const ProductResponse& product, const std::string& name, const std::string& duration) {
        return product.id.toString() + " +" + name + " +2 +" + duration + " +0 +" + checkout(product.id);
    };
    EXPECT_THAT(rows[1], testing::ContainsRegex(row(month, "Monthly", "30 days")));
    EXPECT_THAT(rows[2], testing::ContainsRegex(row(almost, "Almost", "0 days")));
    EXPECT_THAT(rows[3], testing::ContainsRegex(row(day, "Day", "1 days")));
    EXPECT_THAT(rows[4], testing::ContainsRegex(row(forever, "Forever", "Perpetual")));
}

TEST_F(ProductsCommand, ListOfAnAppWithoutProductsIsANote) {
    auto result = run({"products", "list", "-b", bundleId});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "No products found for com.example.Notes.\n");
}

TEST_F(ProductsCommand, UpdateSendsOnlyTheGivenValues) {
    auto product = seed("Pro", 86400);
    auto id = product.id.toString();
    auto price = run({"products", "update", id, "-b", bundleId, "--stripe-price-id", "price_1"});
    EXPECT_EQ(price.status, 0);
    // The whole body is compared, so a name, limit or duration sent along unasked would fail here,
    // even with an unchanged value.
    EXPECT_EQ(lastBody(), (nlohmann::json{{"stripePriceId", "price_1"}}));
    EXPECT_THAT(price.out, HasSubstr(" Updated product Pro\n"));

    // An empty name counts as a given value and is sent, not treated as absent; 365 days go out as
    // 31536000 seconds.
    auto renamed = run({"products", "update", id, "-b", bundleId, "--name", "", "--duration-days", "365"});
    EXPECT_EQ(renamed.status, 0);
    EXPECT_EQ(lastBody(), (nlohmann::json{{"name", ""}, {"durationInSeconds", 365 * 86400}}));
    // The product is read before the change: only a change from what it held shows in a read that
    // settles a lost answer.
    EXPECT_THAT(takeRequests(), ElementsAre("GET /v1/apps/com.example.Notes/details",
                                            "GET /v1/apps/" + appId.toString() + "/products",
                                            "POST /v1/apps/" + appId.toString() + "/products/" + id));
    // The second update did not mention the price, so the value stored by the first must have
    // survived it.
    EXPECT_EQ(client->fetchProducts(appId).readable[0].stripePriceId, "price_1");
}

TEST_F(ProductsCommand, UpdateChecksItsArgumentsBeforeAnyRequest) {
    // The ID is malformed too, yet the run ends with status 0 and the hint: whether there is
    // anything to change is decided before the ID is looked at.
    auto nothing = run({"products", "update", "abc", "-b", bundleId});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "No changes specified. Use --name, --device-limit, --duration-days, "
                           "--stripe-product-id, or --stripe-price-id.\n");
    auto invalid = run({"products", "update", "abc", "-b", bundleId, "--name", "X"});
    EXPECT_EQ(invalid.status, 1);
    EXPECT_EQ(invalid.out, "Invalid product ID: abc\n");
    EXPECT_TRUE(takeRequests().empty());

    // A well-formed ID passes the local check, so this failure comes only after the service has
    // been asked.
    auto missing = Uuid::random().toString();
    auto unknown = run({"products", "update", missing, "-b", bundleId, "--name", "X"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_THAT(unknown.out, HasSubstr("Failed to update product: "));
}

TEST_F(ProductsCommand, DeleteAsksAndNamesTheProductAsListed) {
    auto product = seed("Pro");
    // The ID is passed in lower case although the service writes it with capitals, so the product
    // is found only if letter case is ignored. The assertion below makes sure that the two
    // spellings really differ; otherwise the test would prove nothing about case.
    std::string lower = lowerCased(product.id.toString());
    ASSERT_NE(lower, product.id.toString());
    atTerminal();

    auto declined = run({"products", "delete", lower, "-b", bundleId}, "n\n");
    EXPECT_EQ(declined.status, 0);
    EXPECT_THAT(declined.out,
                HasSubstr("Delete product Pro? This will permanently delete the product and all "
                          "associated licenses."));
    EXPECT_THAT(declined.out, HasSubstr("Cancelled.\n"));
    // Input that ends without an answer cancels, unlike the bare newline further down, which
    // accepts the default and deletes. The product count after both runs shows that neither
    // declined run removed it.
    auto ended = run({"products", "delete", lower, "-b", bundleId});
    EXPECT_THAT(ended.out, HasSubstr("Cancelled.\n"));
    EXPECT_EQ(client->fetchProducts(appId).readable.size(), 1u);

    auto confirmed = run({"products", "delete", lower, "-b", bundleId}, "\n");
    EXPECT_EQ(confirmed.status, 0);
    EXPECT_THAT(confirmed.out, HasSubstr(" Deleted product Pro\n"));
    EXPECT_TRUE(client->fetchProducts(appId).readable.empty());
}

TEST_F(ProductsCommand, DeleteWithoutAPersonToAskWantsYesAndReadsNothing) {
    auto product = seed("Pro");
    auto id = product.id.toString();
    // Runs the deletion with a ready "y" on the input and expects a refusal all the same. Reading
    // that line back afterwards proves that the command never consumed it. The refusal still names
    // the product, so the product list is fetched before the confirmation is considered.
    auto refusedWith = [&](const std::string& why) {
        auto result = run({"products", "delete", id, "-b", bundleId}, "y\n");
        EXPECT_EQ(result.status, 1) << why;
        EXPECT_THAT(result.out,
                    HasSubstr("Confirmation required: Delete product Pro? This will permanently delete "
                              "the product and all associated licenses. Re-run interactively, or pass "
                              "--yes to proceed non-interactively.\n"))
            << why;
        EXPECT_THAT(result.out, Not(HasSubstr("Cancelled.")));
        std::string unread;
        std::getline(runner.input, unread);
        EXPECT_EQ(unread, "y") << why << ": the answer was read";
        EXPECT_EQ(client->fetchProducts(appId).readable.size(), 1u) << why;
    };
    refusedWith("streams that are not terminals");
    atTerminal();
    runner.environment.variables["CI"] = "true";
    refusedWith("CI=true at a terminal");
    // Now CI is gone and only output and error stop being terminals: a question nobody can see
    // must not be asked.
    runner.environment.streams.outputIsTerminal = runner.environment.streams.errorIsTerminal = false;
    runner.environment.variables.erase("CI");
    refusedWith("output and error that are not terminals");

    // The real program on an input pipe that stays open (the program itself holds its write end,
    // so a read would wait for ever), and on /dev/null, ends at once.
    auto tarvo = (buildDir() / "bin" / "tarvo").string() + " products delete " + id + " -b " + bundleId;
    // Opening the pipe for reading and writing as descriptor 3 comes first, so that the read-only
    // open for standard input finds a writer and does not block. The name can then be removed,
    // since the open descriptors keep the pipe alive.
    const std::string inputs[] = {R"(f=$(mktemp -u); mkfifo "$f"; exec 3<>"$f" <"$f"; rm "$f"; )",
                                  "exec </dev/null; "};
    for (const auto& input : inputs) {
        // `exec` replaces the shell with the program, so the exit code is its own and it inherits
        // descriptor 3. The timeout turns a read that never returns into a failed test instead of
        // a hung one.
        auto child =
            runChild({"/bin/bash", "-c", input + "exec " + tarvo},
                     {.setEnvironment = {{"TARVO_TOKEN", user.token}}, .timeout = std::chrono::seconds(20)});
        EXPECT_EQ(child.exitCode, 1) << input << child.out << child.err;
        EXPECT_THAT(child.out, HasSubstr("pass --yes to proceed non-interactively.")) << input;
    }
    // At a real terminal, CI=true still means nobody answers.
    PseudoTerminalChild atTerminalOnCI(
        {(buildDir() / "bin" / "tarvo").string(), "products", "delete", id, "-b", bundleId},
        {.setEnvironment = {{"TARVO_TOKEN", user.token}, {"CI", "true"}}});
    EXPECT_EQ(atTerminalOnCI.wait(std::chrono::seconds(20)), 1) << atTerminalOnCI.screen();
    EXPECT_THAT(atTerminalOnCI.screen(), HasSubstr("pass --yes to proceed non-interactively."));
    // The prompt must not even flash up before the refusal; the screen holds all that was written
    // to the terminal.
    EXPECT_THAT(atTerminalOnCI.screen(), Not(HasSubstr("(Y/n)")));
    EXPECT_EQ(client->fetchProducts(appId).readable.size(), 1u);
}

TEST_F(ProductsCommand, DeleteWithYesAsksNothing) {
    auto product = seed("Pro");
    auto result = run({"products", "delete", product.id.toString(), "-b", bundleId, "--yes"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, Not(HasSubstr("Delete product")));
    // Even with --yes the products are listed first, since the ID must belong to this app and the
    // closing message needs its name.
    EXPECT_THAT(takeRequests(),
                ElementsAre("GET /v1/apps/com.example.Notes/details",
                            "GET /v1/apps/" + appId.toString() + "/products",
                            "DELETE /v1/apps/" + appId.toString() + "/products/" + product.id.toString()));
}

TEST_F(ProductsCommand, DeleteRefusesMalformedAndForeignIds) {
    // The bundle identifier is unknown as well, so the message shows that the ID is checked first,
    // without any request.
    auto malformed = run({"products", "delete", "abc", "-b", "com.example.Missing", "--yes"});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_EQ(malformed.out, "Invalid product ID: abc\n");
    EXPECT_TRUE(takeRequests().empty());

    // The second app belongs to the same user, so the service itself might accept the deletion.
    // The command has to notice that the ID is not among the products of the app named by -b, and
    // the foreign product must still exist afterwards.
    auto otherApp =
        *Uuid::parse(service.addApp(user.id, "Other", "com.example.Else")["id"].get<std::string>());
    auto foreign =
        client->createProduct({.name = "Theirs", .identifier = "theirs", .deviceLimit = 1}, otherApp);
    auto result = run({"products", "delete", foreign.id.toString(), "-b", bundleId, "--yes"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Product " + foreign.id.toString() + " not found for com.example.Notes.\n");
    EXPECT_EQ(client->fetchProducts(otherApp).readable.size(), 1u);
}

TEST_F(ProductsCommand, TheGroupShowsItsHelpAndTheParserWantsABundleId) {
    auto help = run({"products"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out,
                HasSubstr("List, create, update, and delete licensing products for your apps.\n\nExamples:\n"
                          "  tarvo products list -b com.example.App\n"));
    for (std::string sub : {"list", "create", "update", "delete"})
        EXPECT_THAT(help.out, HasSubstr(sub));

    // A missing required option is a parser error, so it goes to standard error with status 64,
    // whereas the bare group above prints its help and succeeds.
    auto missing = run({"products", "list"});
    EXPECT_EQ(missing.status, 64);
    EXPECT_EQ(missing.out, "");
    EXPECT_THAT(missing.err, HasSubstr("--bundle-id"));
}
