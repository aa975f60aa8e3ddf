#pragma once

#include "Models/App.hpp"
#include "Models/ImportedBundle.hpp"
#include "Models/S3Credentials.hpp"
#include "Models/Secret.hpp"

#include <optional>

namespace tarvo {

/// Everything a release window needs to publish one imported build of one app, the app's
/// update-signing key and a self-hosted app's storage credentials included. It lives in memory
/// for one run of the application.
///
/// It deliberately has no to_json/from_json: the generic encoders (the settings store, log
/// output, saved state) cannot take it. Its JSON form exists only to hand the value to a new
/// window, through windowValue() and fromWindowValue().
class ReleaseContext {
public:
    ReleaseContext(Uuid id, ImportedBundle importedBundle, App app, SecretBytes privateKeyData,
                   std::optional<S3Credentials> s3Credentials);

    const Uuid& id() const { return id_; }
    const ImportedBundle& importedBundle() const { return importedBundle_; }
    const App& app() const { return app_; }
    const SecretBytes& privateKeyData() const { return privateKeyData_; }
    const std::optional<S3Credentials>& s3Credentials() const { return s3Credentials_; }

    /// {"id", "importedBundle", "app", "privateKeyData" (padded Base64), "s3Credentials" when
    /// present}. The result carries secrets: hand it to the window and drop it.
    Json windowValue() const;
    /// Throws DecodingError.
    static ReleaseContext fromWindowValue(const Json& value);

    friend bool operator==(const ReleaseContext&, const ReleaseContext&) = default;

private:
    Uuid id_;
    ImportedBundle importedBundle_;
    App app_;
    SecretBytes privateKeyData_;
    std::optional<S3Credentials> s3Credentials_;
};

} // namespace tarvo
