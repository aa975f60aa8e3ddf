#include "Models/ReleaseSettings.hpp"

namespace tarvo {

NotarizationPolicy ReleaseSettings::notarizationPolicy() const {
    if (keychainProfile.empty())
        return NotarizationPolicy{NotarizationPolicy::Skip{}};
    return NotarizationPolicy{NotarizationPolicy::Notarize{
        NotarizationCredentials{NotarizationCredentials::KeychainProfile{keychainProfile}}}};
}

PackageFormat ReleaseSettings::packageFormat(bool watermark, std::optional<Url> background) const {
    if (!dmgEnabled)
        return PackageFormat{PackageFormat::Zip{}};
    return PackageFormat{PackageFormat::Dmg{codesignIdentity, watermark, std::move(background)}};
}

void to_json(Json& out, const ReleaseSettings& settings) {
    out = json::ObjectWriter()
              .set("codesignIdentity", settings.codesignIdentity)
              .set("keychainProfile", settings.keychainProfile)
              .set("dmgEnabled", settings.dmgEnabled)
              .setIfPresent("showWatermark", settings.showWatermark)
              .setIfPresent("dmgBackgroundURL", settings.dmgBackgroundURL)
              .take();
}

void from_json(const Json& in, ReleaseSettings& settings) {
    json::ObjectReader reader(in);
    ReleaseSettings decoded;
    decoded.codesignIdentity = reader.required<CodesignIdentity>("codesignIdentity");
    decoded.keychainProfile = reader.required<std::string>("keychainProfile");
    decoded.dmgEnabled = reader.optional<bool>("dmgEnabled").value_or(true);
    decoded.showWatermark = reader.optional<bool>("showWatermark");
    decoded.dmgBackgroundURL = reader.optional<Url>("dmgBackgroundURL");
    settings = std::move(decoded);
}

} // namespace tarvo
