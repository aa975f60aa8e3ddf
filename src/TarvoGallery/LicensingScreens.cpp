/*
 * Builds the pictures of the licences window, the licensing sheets and the settings pages for
 * products and licensing, using controllers that keep their data in memory. Recipes first fill a
 * controller or a model, bring it to the wanted state, and then build the view on it. Work handed
 * to `runAtOnce` finishes inside the call, so the models settle without waiting. The product page
 * is different: its check goes through the global thread pool, so its recipe waits for the pool
 * and then delivers the queued results before it returns.
 */
#include "Gallery.hpp"

#include "Settings/Licensing/CreateProductSheet.hpp"
#include "Settings/Licensing/IssueLicenseSheet.hpp"
#include "Settings/Licensing/LicensesView.hpp"
#include "Settings/Licensing/LicensingSettingsView.hpp"
#include "Settings/Licensing/ProductSettingsView.hpp"

#include <QCoreApplication>
#include <QShowEvent>
#include <QThreadPool>

#include <deque>

namespace tarvo::gallery {

namespace {

using namespace std::chrono_literals;
using Date = std::chrono::system_clock::time_point;

// Runs both parts on the calling thread, `work` strictly before `done`, so a model is in its final
// state when the call returns. If `work` throws, `done` is skipped and the exception reaches the
// caller.
void runAtOnce(std::function<void()> work, std::function<void()> done) {
    work();
    done();
}

/// Fires every timer at once, so a page shows the state its delays lead to.
class ImmediateClock : public Clock {
public:
    // The action runs before `after` returns, whatever delay was asked for. An action that sets
    // another timer therefore nests inside this call, and one that kept setting itself again would
    // never return.
    void after(std::chrono::milliseconds, QObject*, std::function<void()> action) override { action(); }
};

/// Licences held in memory; nothing is sent.
class FixtureLicenses : public LicensesControllerProtocol {
public:
    // The fields are public so that `licences` can fill them directly. Search text and filters are
    // only stored and handed back; `licenses()` returns the whole list whatever they are set to.
    std::vector<License> list;
    std::string search;
    std::optional<LicenseStatusFilter> status;
    std::optional<Uuid> product;
    std::optional<Uuid> selected;
    std::exception_ptr failure;

    const std::vector<License>& licenses() const override { return list; }
    const std::string& searchText() const override { return search; }
    void setSearchText(std::string text) override { search = std::move(text); }
    const std::optional<LicenseStatusFilter>& statusFilter() const override { return status; }
    void setStatusFilter(std::optional<LicenseStatusFilter> filter) override { status = filter; }
    const std::optional<Uuid>& productFilter() const override { return product; }
    void setProductFilter(std::optional<Uuid> id) override { product = id; }
    const std::optional<Uuid>& selectedLicenseID() const override { return selected; }
    void setSelectedLicenseID(std::optional<Uuid> id) override { selected = id; }
    bool isLoading() const override { return false; }
    const std::exception_ptr& error() const override { return failure; }
    void setError(std::exception_ptr error) override { failure = std::move(error); }
    using LicensesControllerProtocol::load;
    // Loading leaves the list alone, so a view that loads when it appears keeps the fixture
    // licences. The using-declaration above keeps the other `load` overloads of the base visible,
    // which this override would otherwise hide.
    void load(std::stop_token) override {}
    // Revoking changes nothing in the list, so a licence keeps its activations and its state.
    void revokeActivation(const Uuid&, const Uuid&, const Uuid&) override {}
    void revokeLicense(const Uuid&, const Uuid&) override {}
};

/// Products held in memory; the Stripe check accepts the usual prefixes.
class FixtureLicensing : public LicensingControllerProtocol {
public:
    // Stays empty for the screens here, since `licensing` hands out new controllers and the pages
    // get their product directly.
    std::vector<Product> list;
    std::exception_ptr failure;

    std::vector<Product> products() const override { return list; }
    bool isLoading() const override { return false; }
    std::exception_ptr error() const override { return failure; }
    void setError(std::exception_ptr error) override { failure = std::move(error); }
    void fetchProducts() override {}
    // Reports success without adding to the list, so a sheet can follow its success path while the
    // fixture stays as it was.
    bool createProduct(const std::string&, const std::string&, std::int64_t,
                       std::optional<std::int64_t>) override {
        return true;
    }
    bool updateProduct(const Uuid&, const UpdateProductRequest&) override { return true; }
    bool deleteProduct(const Uuid&) override { return true; }
    // Answers only for the ids that were passed; the field of an absent id keeps the default of
    // the response. For example, "prod_Q1w2E3r4" is accepted, while "pricex_1" is refused because
    // its sixth character is "x" and not the underscore that "price_" asks for.
    StripeValidationResponse validateStripe(const Uuid&, const std::optional<std::string>& productId,
                                            const std::optional<std::string>& priceId) override {
        StripeValidationResponse response;
        if (productId)
            response.stripeProductValid = productId->starts_with("prod_");
        if (priceId)
            response.stripePriceValid = priceId->starts_with("price_");
        return response;
    }
    // Fills in nothing but the key and ignores the request, so the key shown is the same in each
    // run.
    License issueLicense(const Uuid&, const IssueLicenseRequest&) override {
        License issued;
        issued.key = "TARVO-7F3K-Q9ZD-M2LX-84HB";
        return issued;
    }
};

// Makes a product with a new random id on each call, so two products made here stay distinct
// although they share the identifier "pro". An empty `duration` is passed on as no duration at
// all.
Product product(const std::string& name, std::int64_t limit, std::optional<std::int64_t> duration) {
    Product out;
    out.id = Uuid::random();
    out.name = name;
    out.identifier = "pro";
    out.deviceLimit = limit;
    out.durationInSeconds = duration;
    out.licenseCount = 42;
    // A fixed instant counted from the clock's epoch, so this value does not move between runs,
    // unlike the licence times below, which are relative to now.
    out.createdAt = Date(std::chrono::seconds(1'760'000'000));
    return out;
}

// Returns a controller with no licences and no selection when `withLicences` is false. Otherwise
// it holds six licences that between them cover the states a row can show, with the first one
// selected.
std::shared_ptr<FixtureLicenses> licences(bool withLicences) {
    auto controller = std::make_shared<FixtureLicenses>();
    if (!withLicences)
        return controller;
    // Read once, so all offsets count from the same instant. Offsets keep the meaning of a row
    // stable: a licence that ended three days ago is expired whenever the gallery runs.
    const Date now = std::chrono::system_clock::now();
    // Names as long as real ones run, so the picture shows how the columns share the width.
    const Product pro = product("Professional Edition", 3, 86400 * 365),
                  team = product("Team Edition Deluxe", 10, std::nullopt);
    auto licence = [&](const Product& p, std::optional<std::string> email, std::optional<Date> expires,
                       std::optional<SubscriptionState> state, std::int64_t count) {
        License l;
        l.id = Uuid::random();
        // "TARVO-" and the first 8 characters of the id make a key of 14 characters that differs
        // from row to row.
        l.key = "TARVO-" + l.id.toString().substr(0, 8);
        l.customerEmail = std::move(email);
        l.expiresAt = expires;
        l.subscriptionState = std::move(state);
        l.activationCount = count;
        l.createdAt = now - 24h * 120;
        l.product = p;
        return l;
    };
    // Kept in a variable because its activations and its id are needed below. The count of 2 is
    // not derived from the activations, so it has to be changed together with the two entries that
    // follow. The second entry leaves out two optional values, so the picture also shows how a
    // sparse activation looks.
    License ann = licence(pro, "anna@example.com", now + 24h * 200, std::nullopt, 2);
    ann.activations = {
        {Uuid::random(), "C02XK1ABJGH5-4F2E-9A1B", "Ann's MacBook Pro", now - 24h * 2, now - 24h * 90},
        {Uuid::random(), "HW-7", std::nullopt, std::nullopt, now - 24h * 30}};
    // In order: an expiry 200 days ahead, a renewal in 20 days, no e-mail and no expiry, expired,
    // past due, and paused.
    controller->list = {
        ann,
        licence(team, "bob@example.com", std::nullopt,
                SubscriptionState{SubscriptionState::Renewing{now + 24h * 20}}, 4),
        licence(pro, std::nullopt, std::nullopt, std::nullopt, 0),
        licence(pro, "carol@example.com", now - 24h * 3, std::nullopt, 1),
        licence(team, "dave@example.com", std::nullopt,
                SubscriptionState{SubscriptionState::PastDue{now + 24h * 5}}, 1),
        licence(team, "erin@example.com", std::nullopt, SubscriptionState{SubscriptionState::Paused{}}, 0),
    };
    // The list holds a copy of `ann` with the same id, so the selection matches its first row.
    controller->selected = ann.id;
    return controller;
}

QWidget* licencesWindow(bool withLicences) {
    auto model = std::make_shared<LicensesViewModel>(licences(withLicences), runAtOnce);
    return new LicensesView(model);
}

// The static deque keeps a reference to each controller for the rest of the run, so it stays alive
// even after the model or page that was given it is gone. Each call makes a new one, so screens
// share no state.
std::shared_ptr<FixtureLicensing> licensing() {
    static std::deque<std::shared_ptr<FixtureLicensing>> kept;
    return kept.emplace_back(std::make_shared<FixtureLicensing>());
}

// Builds the sheet last, when the model already has its final state. With `issued` set, `issue()`
// runs after the e-mail and expiry mode are in place and is complete when it returns, so the sheet
// opens on the new key.
QWidget* issueSheet(bool issued) {
    auto model = std::make_shared<IssueLicenseModel>(licensing(), Uuid::random(), "Pro", runAtOnce, [] {});
    model->setCustomerEmail("ann@example.com");
    model->setExpiryMode(IssueLicenseModel::ExpiryMode::custom);
    if (issued)
        model->issue();
    return new IssueLicenseSheet(model);
}

QWidget* createSheet() {
    auto model = std::make_shared<CreateProductModel>(
        licensing(), runAtOnce, [](const Product&) {}, [] {});
    model->setName("My Product");
    // The duration is entered here as text in days, while a stored product holds seconds: 365 days
    // correspond to 86400 * 365 = 31,536,000.
    model->setDurationDays("365");
    return new CreateProductSheet(model);
}

QWidget* productPage() {
    Product stored = product("Pro", 3, 86400 * 365);
    // The two ids are chosen so that the check accepts the first and refuses the second, which
    // puts both kinds of mark into one picture.
    stored.stripeProductId = "prod_Q1w2E3r4";
    stored.stripePriceId = "pricex_1";
    // Static, so the clock outlives the page that is given it.
    static ImmediateClock clock;
    auto* page = new ProductSettingsView(stored, licensing(), {}, {.clock = clock});
    // Coming on screen checks the stored Stripe ids; the picture shows their answered marks.
    QShowEvent shown;
    // `sendEvent` delivers the event before it returns, so the page handles it, and starts its
    // check, without being on screen yet.
    QCoreApplication::sendEvent(page, &shown);
    // The order matters: the pool has to be empty before the events are processed, because a
    // worker's result is queued for this thread only once its work is done. Without an argument
    // the wait has no time limit.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    return page;
}

// Starts from the mock app and sets the fields that this page's pictures depend on. The key is
// cleared explicitly in the other case, so that picture does not rely on what the mock carries.
QWidget* licensingPage(bool withKey) {
    ServerApp app = ServerApp::mock();
    app.bundleIdentifier = "com.example.Demo";
    app.stripeSecretKey = SecretText("sk_live_51Hx");
    app.stripeManagedPayments = true;
    if (withKey)
        app.licensePublicKey = "MCowBQYDK2VwAyEAq4vZ8Yb0z7Ju3Qy+3Xr6cT0w1n5hJvE2mK9sL8dP0aQ=";
    else
        app.licensePublicKey.reset();
    return new LicensingSettingsView(app, {}, {});
}

} // namespace

// `createSheet` and `productPage` take no arguments and serve as recipes directly; the others need
// a lambda to fix their flag. Pages are given a height and are drawn alone at that size.
std::vector<Screen> licensingScreens() {
    return {
        // The licences window at the size it opens with.
        {"licenses-window", [] { return licencesWindow(true); }, 820, 520},
        {"licenses-window-empty", [] { return licencesWindow(false); }, 820, 520},
        {"issue-license-sheet", [] { return issueSheet(false); }},
        {"issue-license-sheet-issued", [] { return issueSheet(true); }},
        {"create-product-sheet", createSheet},
        {"product-settings-page", productPage, 640, 1150},
        {"licensing-settings-page", [] { return licensingPage(true); }, 640, 690},
        {"licensing-settings-page-no-key", [] { return licensingPage(false); }, 640, 650},
    };
}

} // namespace tarvo::gallery
