#include "TarvoCore/Extensions/ServiceURL.hpp"

#include "Platform/PreferencesSuite.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

const Uuid product = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");

TEST(ServiceURL, WithoutAnOverrideTheBuiltInAddressesApply) {
    EXPECT_EQ(ServiceURL::serverURL().text(), "https://api.tarvo.example");
    EXPECT_EQ(ServiceURL::stripeWebhookURL("com.Example.App").text(),
              "https://api.tarvo.example/v1/webhooks/stripe/com.Example.App");
    EXPECT_EQ(ServiceURL::appDownloadLink("com.example.App").text(),
              "https://api.tarvo.example/v1/apps/com.example.App/download");
    EXPECT_EQ(ServiceURL::websiteURL().text(), "https://tarvo.example/");
    EXPECT_EQ(ServiceURL::contactURL().text(), "mailto:support@tarvo.example");
    EXPECT_EQ(ServiceURL::help::postArchive().text(), "https://tarvo.example/help/xcode-post-archive-action");
    EXPECT_EQ(ServiceURL::help::s3().text(), "https://tarvo.example/help/s3-bucket");
}

TEST(ServiceURL, TheServerUrlOverrideIsTakenOnlyWhenItIsSafeForTheToken) {
    struct Case {
        const char* stored;
        const char* checkout; // the product's checkout page under the resulting base
    };
    const std::string fallback = "https://api.tarvo.example/v1/checkout/0F8FAD5B-D9CB-469F-A165-70867728950E";
    const Case cases[] = {
        {"https://staging.example:8443",
         "https://staging.example:8443/v1/checkout/0F8FAD5B-D9CB-469F-A165-70867728950E"},
        {"https://staging.example:8443/",
         "https://staging.example:8443/v1/checkout/0F8FAD5B-D9CB-469F-A165-70867728950E"},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000/v1/checkout/0F8FAD5B-D9CB-469F-A165-70867728950E"},
        {"http://localhost:9000/api",
         "http://localhost:9000/api/v1/checkout/0F8FAD5B-D9CB-469F-A165-70867728950E"},
        // Plain http to another machine would carry the token in clear.
        {"http://staging.example", nullptr},
        {"ftp://staging.example", nullptr},
        {"", nullptr},
        {"not a url", nullptr},
        {"/relative/path", nullptr},
    };
    PreferencesSuite suite = PreferencesSuite::standard();
    for (const Case& c : cases) {
        suite.setString("serverURL", c.stored);
        EXPECT_EQ(ServiceURL::productCheckoutURL(product).text(), c.checkout ? c.checkout : fallback)
            << c.stored;
    }
    // Taken exactly as stored, trailing slash included.
    suite.setString("serverURL", "https://staging.example:8443/");
    EXPECT_EQ(ServiceURL::serverURL().text(), "https://staging.example:8443/");

    // The override is plain text: a data item is not one.
    suite.setData("serverURL", {'h', 't', 't', 'p', 's', ':', '/', '/', 'x'});
    EXPECT_EQ(ServiceURL::serverURL().text(), "https://api.tarvo.example");
}

} // namespace
} // namespace tarvo
