/*
 * The builders fill in a record and give it a fresh random id, so two records made with the same
 * arguments still differ. Apps and releases start from the type's mock(), and the arguments then
 * replace the fields that tests look at. The licensing controller works from two lists in memory,
 * the one prepared for the next fetch and the one it shows, and a fetch copies the first over the
 * second.
 */
#pragma once

// Small apps, releases and products for the main window's tests, and a licensing controller whose
// products the test sets.

#include "Models/App.hpp"
#include "TarvoCore/App/LicensingControllerProtocol.hpp"

#include <atomic>
#include <string>
#include <vector>

namespace tarvo::test {

// The version string is derived from the bundle version: 7 becomes "1.7".
inline Release release(std::int64_t bundleVersion, std::string title = "",
                       std::optional<std::string> channel = std::nullopt) {
    Release r = Release::mock();
    r.id = Uuid::random();
    r.bundleVersion = bundleVersion;
    r.bundleVersionString = "1." + std::to_string(bundleVersion);
    r.title = std::move(title);
    r.channel = std::move(channel);
    return r;
}

// The releases given replace those of the mock, so without an argument the app has none.
inline App serverApp(std::string name = "Hosted", std::vector<Release> releases = {}) {
    ServerApp app = ServerApp::mock();
    app.id = Uuid::random();
    app.name = std::move(name);
    app.releases = std::move(releases);
    return App(app);
}

inline App localApp(std::string name = "Own", std::vector<Release> releases = {}) {
    LocalApp app = LocalApp::mock();
    app.id = Uuid::random();
    app.name = std::move(name);
    app.releases = std::move(releases);
    return App(app);
}

// Every product gets the identifier "pro"; tests must tell products apart by id or name.
inline Product product(std::string name) {
    Product p;
    p.id = Uuid::random();
    p.name = std::move(name);
    p.identifier = "pro";
    return p;
}

class ScriptedLicensing final : public LicensingControllerProtocol {
public:
    explicit ScriptedLicensing(std::vector<Product> answer) : answer_(std::move(answer)) {}
    std::vector<Product> products() const override { return products_; }
    // No fetch is ever reported as under way, since fetchProducts() finishes before it returns.
    bool isLoading() const override { return false; }
    std::exception_ptr error() const override { return error_; }
    void setError(std::exception_ptr error) override { error_ = error; }
    // Replaces the whole list and leaves error_ as it was, so an error set earlier survives a
    // fetch.
    void fetchProducts() override {
        ++fetches;
        products_ = answer_;
    }
    // Reports success without touching either list; a test that needs the new product in the list
    // calls answer() and fetches again.
    bool createProduct(const std::string&, const std::string&, std::int64_t,
                       std::optional<std::int64_t>) override {
        return true;
    }
    bool updateProduct(const Uuid&, const UpdateProductRequest&) override { return true; }
    bool deleteProduct(const Uuid&) override { return true; }
    StripeValidationResponse validateStripe(const Uuid&, const std::optional<std::string>&,
                                            const std::optional<std::string>&) override {
        return {};
    }
    License issueLicense(const Uuid&, const IssueLicenseRequest&) override { return {}; }

    /// What the next fetch answers.
    void answer(std::vector<Product> products) { answer_ = std::move(products); }
    // Atomic because the fetch can run on a pool thread while the test's thread reads the count.
    std::atomic<int> fetches{0};

private:
    std::vector<Product> answer_;
    // Empty until the first fetch, whatever answer_ holds.
    std::vector<Product> products_;
    std::exception_ptr error_;
};

} // namespace tarvo::test
