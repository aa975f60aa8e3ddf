#pragma once

// Small sample records and decoding helpers shared by the model tests.

#include "Models/App.hpp"
#include "Models/BundleInfo.hpp"
#include "Models/Release.hpp"
#include "Platform/Json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::test {

Uuid uuid(int n);
Url url(const std::string& text);
std::chrono::system_clock::time_point date(std::int64_t unixSeconds);

Release release(std::int64_t bundleVersion, std::optional<std::string> download = std::nullopt);
BundleInfo bundleInfo();
S3Configuration s3Configuration(std::optional<std::string> prefix = "releases");
LocalApp localApp();
ServerApp serverApp();

/// Decodes `text` as T and returns the error it fails with; a decoding that succeeds fails the
/// test.
template <class T> DecodingError decodingError(const Json& value) {
    try {
        json::decode<T>(value);
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded: " << value.dump();
    return DecodingError(DecodingError::Kind::dataCorrupted, "");
}
template <class T> DecodingError decodingError(const std::string& text) {
    return decodingError<T>(json::parse(text));
}
template <class T> DecodingError decodingError(const char* text) {
    return decodingError<T>(json::parse(text));
}

/// The JSON object with `key` removed, or set to `value`.
Json without(Json object, const std::string& key);
Json with(Json object, const std::string& key, Json value);

} // namespace tarvo::test
