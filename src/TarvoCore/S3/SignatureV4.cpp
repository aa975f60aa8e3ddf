/*
 * Computes AWS Signature Version 4 over OpenSSL's SHA-256 and HMAC. signRequestV4 brings the query
 * and headers into canonical form, hashes the canonical request into the string to sign, and signs
 * that with a key derived from the secret, day, region and service. The texts of the steps are
 * returned along with the Authorization value. Nothing is shared between calls, and a failing
 * OpenSSL call throws std::runtime_error.
 */
#include "TarvoCore/S3/SignatureV4.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <stdexcept>

namespace tarvo {

namespace {

std::string hex(const unsigned char* bytes, size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High half first, so the byte 0xaf becomes "af" and a 32-byte digest becomes 64
        // characters.
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

std::string sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return hex(digest, length);
}

std::string hmac(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
             data.size(), digest, &length) == nullptr)
        throw std::runtime_error("HMAC-SHA256 failed");
    // Raw bytes, not hex, since the result serves as the key of the next HMAC. The length is
    // passed because the digest may hold zero bytes.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Trims the value and collapses inner runs of spaces into one.
std::string canonicalValue(std::string_view value) {
    std::string result;
    bool space = false;
    for (char c : value) {
        if (c == ' ' || c == '\t') {
            // A blank is only remembered here and written before the next visible character, so
            // leading and trailing ones vanish: "  a \t b " becomes "a b".
            space = !result.empty();
            continue;
        }
        if (space)
            result.push_back(' ');
        space = false;
        result.push_back(c);
    }
    return result;
}

} // namespace

std::string amzDate(std::chrono::system_clock::time_point now) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string awsPercentEncode(std::string_view text, bool keepSlash) {
    std::string result;
    result.reserve(text.size());
    // Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". The unsigned type keeps bytes above 127
    // valid for isalnum and the hex format.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/'))
            result.push_back(static_cast<char>(c));
        else
            result += fmt::format("%{:02X}", c);
    }
    return result;
}

SignatureV4 signRequestV4(const SignableRequest& request, const AwsAccessKey& key, const std::string& region,
                          const std::string& service, std::chrono::system_clock::time_point now) {
    SignatureV4 result;
    result.amzDate = amzDate(now);
    // Taken from the same text as the timestamp, so the scope's day cannot differ from it, even
    // around midnight.
    const std::string day = result.amzDate.substr(0, 8);

    std::vector<std::pair<std::string, std::string>> query;
    for (const auto& [name, value] : request.query)
        query.emplace_back(awsPercentEncode(name, false), awsPercentEncode(value, false));
    // Sorted after encoding, since the canonical order is that of the encoded names, then values:
    // b=2 and a="x y" give "a=x%20y&b=2".
    std::sort(query.begin(), query.end());
    std::string canonicalQuery;
    for (const auto& [name, value] : query) {
        if (!canonicalQuery.empty())
            canonicalQuery += '&';
        canonicalQuery += name + "=" + value;
    }

    // Headers with the same name are joined with commas, in the order given.
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [name, value] : request.headers) {
        std::string lowered = lower(name);
        auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == lowered; });
        if (same != headers.end())
            same->second += "," + canonicalValue(value);
        else
            headers.emplace_back(lowered, canonicalValue(value));
    }
    // Names are already lower case and unique here; the signed header list is built in the same
    // order as the header lines.
    std::stable_sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string canonicalHeaders;
    for (const auto& [name, value] : headers) {
        canonicalHeaders += name + ":" + value + "\n";
        if (!result.signedHeaders.empty())
            result.signedHeaders += ';';
        result.signedHeaders += name;
    }

    // The header lines each end in a newline, so the extra one after them leaves the blank line
    // the format requires. An empty path is signed as "/".
    result.canonicalRequest = request.method + "\n" + (request.encodedPath.empty() ? "/" : request.encodedPath) +
                              "\n" + canonicalQuery + "\n" + canonicalHeaders + "\n" + result.signedHeaders + "\n" +
                              request.payloadHash;

    const std::string scope = day + "/" + region + "/" + service + "/aws4_request";
    result.stringToSign =
        "AWS4-HMAC-SHA256\n" + result.amzDate + "\n" + scope + "\n" + sha256Hex(result.canonicalRequest);

    // Each HMAC result is the key of the next, so the order day, region, service, terminator is
    // fixed and must match the scope above.
    std::string signingKey = hmac("AWS4" + key.secretAccessKey, day);
    signingKey = hmac(signingKey, region);
    signingKey = hmac(signingKey, service);
    signingKey = hmac(signingKey, "aws4_request");
    std::string signature = hmac(signingKey, result.stringToSign);
    result.signature = hex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());

    result.authorization = "AWS4-HMAC-SHA256 Credential=" + key.accessKeyId + "/" + scope +
                           ", SignedHeaders=" + result.signedHeaders + ", Signature=" + result.signature;
    return result;
}

} // namespace tarvo
