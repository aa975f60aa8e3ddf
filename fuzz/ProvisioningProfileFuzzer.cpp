// Feeds arbitrary decoded profiles (either property-list form) to the profile parser. A parse
// either succeeds or fails with the profile's own error; a parsed profile classifies as its
// fields say.

#include "TarvoNotarization/ProvisioningProfile.hpp"
#include "TarvoNotarization/ProvisioningProfileError.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarvo::ProvisioningProfile;
    std::optional<ProvisioningProfile> profile;
    try {
        profile = ProvisioningProfile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const tarvo::ProvisioningProfileError&) {
        return 0;
    }
    if (profile->provisionedDeviceCount() < 0)
        std::abort();
    (void)profile->uuid();
    try {
        profile->assertUsableForDeveloperIDExport(std::chrono::system_clock::time_point());
    } catch (const tarvo::ProvisioningProfileError& error) {
        if (std::string_view(error.what()).empty())
            std::abort();
    }
    return 0;
}
