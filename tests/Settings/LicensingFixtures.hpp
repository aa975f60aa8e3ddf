#pragma once

// The licensing views' tests: the fake service with a signed-in user, one app, and the two real
// controllers over it.

#include "TarvoCore/App/LicensesController.hpp"
#include "TarvoCore/App/LicensingController.hpp"

#include "BlockingRunners.hpp"
#include "TarvoCore/ControllerTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarvo::test {

struct LicensingSession : ServiceSession {
    Uuid app = addApp();
    std::string appPath = "/v1/apps/" + app.toString();
    std::shared_ptr<LicensingController> licensing = std::make_shared<LicensingController>(client, app);
    std::shared_ptr<LicensesController> licenses = std::make_shared<LicensesController>(client, app);

    ProductResponse addProduct(const std::string& name, std::int64_t deviceLimit = 2,
                               std::optional<std::int64_t> duration = std::nullopt) {
        return client->createProduct({.name = name,
                                      .identifier = name + "-id",
                                      .deviceLimit = deviceLimit,
                                      .durationInSeconds = duration},
                                     app);
    }
    Uuid issue(const ProductResponse& product, const std::string& email) {
        return client->issueLicense({.customerEmail = email, .neverExpires = true}, app, product.id).id;
    }
    /// The requests whose method and path match, in order.
    std::vector<RecordedRequest> requestsFor(const std::string& method, const std::string& path) const {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& request : service.requests())
            if (request.method == method && request.path == path)
                out.push_back(request);
        return out;
    }
    /// The body of the one request to that method and path; fails the test unless there is one.
    nlohmann::json onlyBody(const std::string& method, const std::string& path) const {
        std::vector<RecordedRequest> found = requestsFor(method, path);
        EXPECT_EQ(found.size(), 1u) << method << " " << path;
        if (found.empty())
            return nullptr;
        return nlohmann::json::parse(found.back().body);
    }
};

} // namespace tarvo::test
