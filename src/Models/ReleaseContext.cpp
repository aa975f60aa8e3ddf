/*
 * Builds the value a release window works from and carries it through JSON to a new window and
 * back. Both directions use the same five keys, and the signing key travels as Base64 text because
 * JSON has no type for raw bytes.
 */
#include "Models/ReleaseContext.hpp"

#include "Platform/Base64.hpp"

namespace tarvo {

ReleaseContext::ReleaseContext(Uuid id, ImportedBundle importedBundle, App app, SecretBytes privateKeyData,
                               std::optional<S3Credentials> s3Credentials)
    : id_(id), importedBundle_(std::move(importedBundle)), app_(std::move(app)),
      privateKeyData_(std::move(privateKeyData)), s3Credentials_(std::move(s3Credentials)) {}

Json ReleaseContext::windowValue() const {
    return json::ObjectWriter()
        .set("id", id_)
        .set("importedBundle", importedBundle_)
        .set("app", app_)
        .set("privateKeyData", base64Encode(privateKeyData_.reveal()))
        .setIfPresent("s3Credentials", s3Credentials_)
        .take();
}

ReleaseContext ReleaseContext::fromWindowValue(const Json& value) {
    json::ObjectReader reader(value);
    // Members are read into locals, not inside the constructor call, because C++ does not fix the
    // order in which call arguments are evaluated.
    auto id = reader.required<Uuid>("id");
    auto importedBundle = reader.required<ImportedBundle>("importedBundle");
    auto app = reader.required<App>("app");
    const auto keyText = reader.required<std::string>("privateKeyData");
    std::vector<std::uint8_t> key;
    try {
        key = base64Decode(keyText);
    } catch (const Base64Error&) {
        // Turns the Base64 failure into the error type that callers of this function expect, with
        // the path naming the key at fault.
        throw DecodingError(DecodingError::Kind::dataCorrupted, "Encountered Data is not valid Base64.",
                            {"privateKeyData"});
    }
    auto credentials = reader.optional<S3Credentials>("s3Credentials");
    return ReleaseContext(id, std::move(importedBundle), std::move(app), SecretBytes(std::move(key)),
                          std::move(credentials));
}

} // namespace tarvo
