#pragma once

// The fake service with one signed-in user and an API client on a transport that a test may
// tamper with, plus an icon writer that makes stand-in PNG files, for the service-hosted
// uploader and repository tests.

#include "Platform/CurlHttpClient.hpp"
#include "TarvoAPI/APITestSupport.hpp"
#include "TarvoCore/Services/IconPNGWriter.hpp"
#include "support/FakeService.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvo::test {

/// The real transport, with a hook that may change the answer to a request or fail it.
class HookedHttpClient : public HttpClient {
public:
    std::function<void(const HttpRequest&, HttpResponse&)> hook;
    HttpResponse send(const HttpRequest& request) override {
        HttpResponse response = curl_.send(request);
        if (hook)
            hook(request, response);
        return response;
    }

private:
    CurlHttpClient curl_;
};

inline bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct ServiceFixture {
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "pw", "Dev");
    std::shared_ptr<HookedHttpClient> http = std::make_shared<HookedHttpClient>();
    std::shared_ptr<APIClient> client =
        std::make_shared<APIClient>(makeClient(service.baseUrl(), account.token, http));
    TempDir dir;
    /// Every PNG the icon writer made.
    std::vector<std::filesystem::path> pngs;
    bool iconConverts = true;

    IconPNGWriter iconWriter() {
        return [this](const Url& icon, int size) {
            EXPECT_EQ(size, 256);
            if (!iconConverts)
                throw Error("not an image: " + icon.text());
            pngs.push_back(dir.write("icon-" + Uuid::random().toString() + ".png", "PNG"));
            return pngs.back();
        };
    }

    /// The requests whose method matches and whose path ends with `tail`.
    std::vector<RecordedRequest> requestsTo(const std::string& method, const std::string& tail) const {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& request : service.requests())
            if (request.method == method && endsWith(request.path, tail))
                out.push_back(request);
        return out;
    }
};

} // namespace tarvo::test
