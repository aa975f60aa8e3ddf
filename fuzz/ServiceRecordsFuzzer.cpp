// Feeds arbitrary answers to the decoders of the service's records. The first byte picks the
// record, the rest is the answer's body. A decode either succeeds or fails with DecodingError
// (or the JSON parser's error); a decoded record encodes, and its encoding is stable under a
// second decode and encode.

#include "Platform/Json.hpp"
#include "TarvoAPI/APIResponse.hpp"
#include "TarvoAPI/ApiKeyRecords.hpp"
#include "TarvoAPI/AppRecords.hpp"
#include "TarvoAPI/DownloadRecords.hpp"
#include "TarvoAPI/LicenseRecords.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoAPI/ProductRecords.hpp"
#include "TarvoAPI/ReleaseRecords.hpp"
#include "TarvoAPI/UserRecords.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using tarvo::Json;
namespace json = tarvo::json;
constexpr auto dates = json::DateCoding::iso8601;

void convert(const tarvo::AppResponse& app) {
    (void)tarvo::toServerApp(app);
    (void)tarvo::toApp(app);
}
void convert(const tarvo::ReleaseResponse& release) { (void)tarvo::toRelease(release); }
void convert(const tarvo::ProductResponse& product) { (void)tarvo::toProduct(product); }
void convert(const tarvo::LicenseResponse& license) { (void)tarvo::toLicense(license); }
void convert(const tarvo::ApiKeyResponse& key) { (void)tarvo::toAPIKey(key); }
void convert(const tarvo::CreatedApiKeyResponse& key) { (void)tarvo::toCreatedAPIKey(key); }
template <class T> void convert(const std::vector<T>& list) {
    for (const auto& item : list)
        convert(item);
}
template <class T> void convert(const T&) {}

template <class T> void check(const Json& body) {
    std::optional<T> decoded;
    try {
        decoded = json::decode<T>(body, dates);
    } catch (const tarvo::DecodingError&) {
        return;
    }
    convert(*decoded);
    const std::string once = json::dump(json::encode(*decoded, dates));
    const std::string twice = json::dump(json::encode(json::decode<T>(json::parse(once), dates), dates));
    if (once != twice)
        std::abort();
}

using Checker = void (*)(const Json&);
constexpr Checker checkers[] = {
    check<tarvo::AppResponse>,
    check<std::vector<tarvo::AppResponse>>,
    check<tarvo::ReleaseResponse>,
    check<tarvo::AuthResponse>,
    check<tarvo::UserResponse>,
    check<tarvo::MessageResponse>,
    check<tarvo::DownloadsResponse>,
    check<tarvo::ProductResponse>,
    check<std::vector<tarvo::ProductResponse>>,
    check<tarvo::StripeValidationResponse>,
    check<tarvo::LicenseResponse>,
    check<std::vector<tarvo::LicenseResponse>>,
    check<std::vector<tarvo::ApiKeyResponse>>,
    check<tarvo::CreatedApiKeyResponse>,
    check<tarvo::APIResponse>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const Checker checker = checkers[data[0] % std::size(checkers)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The error body is read on its own path, which never throws.
    (void)tarvo::APIResponse::parseFromData(text);
    Json body;
    try {
        body = json::parse(text);
    } catch (const tarvo::DecodingError&) {
        return 0;
    }
    checker(body);
    return 0;
}
