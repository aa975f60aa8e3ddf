// The desktop's licensing changes (the products page and the licences window) are judged as the
// command line's are: a change whose answer was lost after it landed is no failure, one that
// the service refused is, and one whose request may still land is told as unknown, with the
// list read again.

#include "TarvoCore/App/LicensesController.hpp"
#include "TarvoCore/App/LicensingController.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"

#include "ControllerTestSupport.hpp"
#include "TarvoAPI/APITestSupport.hpp"
#include "support/ForwardingProxy.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <functional>

namespace tarvo {
namespace {

using test::ForwardingProxy;
using Fault = ForwardingProxy::Fault;

enum class Told { applied, notApplied, unknown };

Told toldBy(const std::exception_ptr& error) {
    if (!error)
        return Told::applied;
    try {
        std::rethrow_exception(error);
    } catch (const serviceOutcome::ChangeUnknownError&) {
        return Told::unknown;
    } catch (...) {
        return Told::notApplied;
    }
}

struct Session {
    test::ServiceSession s;
    Uuid app = s.addApp();
    ForwardingProxy proxy{s.service.baseUrl()};
    std::shared_ptr<APIClient> proxied =
        std::make_shared<APIClient>(test::makeClient(proxy.baseUrl(), s.account.token));
    LicensingController products{proxied, app};
    LicensesController licenses{proxied, app};
    ProductResponse team =
        s.client->createProduct({.name = "Team", .identifier = "team", .deviceLimit = 2}, app);
    LicenseResponse license = s.client->issueLicense({.customerEmail = "c@example.com"}, app, team.id);
    std::string productPath = "/v1/apps/" + app.toString() + "/products/" + team.id.toString();

    std::optional<ProductResponse> product(const std::string& identifier) {
        for (ProductResponse& found : s.client->fetchProducts(app).readable)
            if (found.identifier == identifier)
                return found;
        return std::nullopt;
    }
    bool licenseGone() {
        try {
            s.client->fetchLicense(app, license.id);
            return false;
        } catch (const APIError&) {
            return true;
        }
    }
};

struct Change {
    const char* name;
    std::function<std::string(Session&)> path;
    std::string method;
    /// Makes the change; the controller's error afterwards.
    std::function<std::exception_ptr(Session&)> make;
    std::function<bool(Session&)> made;
};

TEST(LicensingChangeOutcome, TheDesktopTellsWhatTheServiceHolds) {
    const std::vector<Change> changes = {
        {"create a product", [](Session& s) { return "/v1/apps/" + s.app.toString() + "/products"; }, "POST",
         [](Session& s) {
             s.products.createProduct("Pro", "pro", 1, std::nullopt);
             return s.products.error();
         },
         [](Session& s) { return s.product("pro").has_value(); }},
        {"rename a product", [](Session& s) { return s.productPath; }, "POST",
         [](Session& s) {
             s.products.updateProduct(s.team.id, {.name = "Renamed"});
             return s.products.error();
         },
         [](Session& s) { return s.product("team")->name == "Renamed"; }},
        {"delete a product", [](Session& s) { return s.productPath; }, "DELETE",
         [](Session& s) {
             s.products.deleteProduct(s.team.id);
             return s.products.error();
         },
         [](Session& s) { return !s.product("team"); }},
        {"revoke a license",
         [](Session& s) { return s.productPath + "/licenses/" + s.license.id.toString(); }, "DELETE",
         [](Session& s) {
             s.licenses.revokeLicense(s.team.id, s.license.id);
             return s.licenses.error();
         },
         [](Session& s) { return s.licenseGone(); }},
    };
    struct Way {
        const char* name;
        Fault fault;
        Told told;
        bool made;
    };
    const std::vector<Way> ways = {
        {"answer cut after it landed", Fault{.kind = Fault::Kind::cut}, Told::applied, true},
        {"503 before the service",
         Fault{.kind = Fault::Kind::status, .afterForwarding = false, .status = 503}, Told::notApplied,
         false},
        {"held past the answer limit", Fault{.kind = Fault::Kind::hold, .afterForwarding = false},
         Told::unknown, false},
    };
    // A request that makes no progress for a second has timed out.
    setenv("TARVO_TRANSFER_STALL_TIMEOUT", "1", 1);
    for (const Change& change : changes)
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(change.name) + ", " + way.name);
            Session s;
            s.products.fetchProducts(); // the list the page shows
            s.proxy.fail(change.method, change.path(s), way.fault);
            const std::exception_ptr error = change.make(s);
            EXPECT_EQ(toldBy(error), way.told);
            EXPECT_EQ(change.made(s), way.made);
            if (way.told == Told::unknown) {
                // What the request does once it lands is what the page then finds.
                s.proxy.releaseHeld();
            }
        }
    unsetenv("TARVO_TRANSFER_STALL_TIMEOUT");
}

} // namespace
} // namespace tarvo
