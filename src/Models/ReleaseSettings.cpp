/*
 * Turns an app's stored release settings into the notarization and packaging choices of a run, and
 * converts the settings to and from JSON. An empty profile or a false dmgEnabled selects the
 * simpler choice.
 */
#include "Models/ReleaseSettings.hpp"

namespace tarvo {

NotarizationPolicy ReleaseSettings::notarizationPolicy() const {
    // Only a truly empty text skips notarization; a profile of blanks still counts as one.
    if (keychainProfile.empty())
        return NotarizationPolicy{NotarizationPolicy::Skip{}};
    return NotarizationPolicy{NotarizationPolicy::Notarize{
        NotarizationCredentials{NotarizationCredentials::KeychainProfile{keychainProfile}}}};
}

PackageFormat ReleaseSettings::packageFormat(bool watermark, std::optional<Url> background) const {
    // A ZIP takes none of the signing identity, watermark or background, so both arguments are
    // ignored here.
    if (!dmgEnabled)
        return PackageFormat{PackageFormat::Zip{}};
    return PackageFormat{PackageFormat::Dmg{codesignIdentity, watermark, std::move(background)}};
}

void to_json(Json& out, const ReleaseSettings& settings) {
    out = json::ObjectWriter()
              .set("codesignIdentity", settings.codesignIdentity)
              .set("keychainProfile", settings.keychainProfile)
              .set("dmgEnabled", settings.dmgEnabled.value())
              .setIfPresent("showWatermark", settings.showWatermark)
              .setIfPresent("dmgBackgroundURL", settings.dmgBackgroundURL)
              .take();
}

// Returns the value instead of filling one in, since Required<bool> has no default and an empty
// ReleaseSettings cannot be made first.
ReleaseSettings ReleaseSettings::fromJson(const Json& in) {
    json::ObjectReader reader(in);
    // Read in the order of the keys' table, so that the first bad key is the one reported.
    auto codesignIdentity = reader.required<CodesignIdentity>("codesignIdentity");
    auto keychainProfile = reader.required<std::string>("keychainProfile");
    // to_json writes this key each time, so the fallback matters only for JSON that lacks it.
    const bool dmgEnabled = reader.optional<bool>("dmgEnabled").value_or(true);
    auto showWatermark = reader.optional<bool>("showWatermark");
    auto dmgBackgroundURL = reader.optional<Url>("dmgBackgroundURL");
    return ReleaseSettings{std::move(codesignIdentity), std::move(keychainProfile), dmgEnabled, showWatermark,
                           std::move(dmgBackgroundURL)};
}

} // namespace tarvo
