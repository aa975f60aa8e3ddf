/*
 * Checks S3 settings and words the message for the user when one is unsuitable. A refusal means
 * the value must not be used, while a bucket warning covers names that only Amazon S3 rejects. The
 * check of a whole configuration runs the single-setting check on each member and returns the
 * first refusal. An empty optional means there is nothing to report.
 */
#include "Models/S3SettingCheck.hpp"

#include <algorithm>

namespace tarvo {

namespace {

std::string label(S3Setting setting) {
    // There is no default case, so compilers can warn when a new setting lacks a label; the text
    // after the switch serves values outside the enum.
    switch (setting) {
    case S3Setting::bucket:
        return "S3 bucket";
    case S3Setting::region:
        return "S3 region";
    case S3Setting::endpoint:
        return "S3 endpoint";
    case S3Setting::pathPrefix:
        return "S3 path prefix";
    case S3Setting::publicBaseURL:
        return "S3 public URL";
    case S3Setting::appcastPath:
        return "S3 appcast path";
    }
    return "S3 setting";
}

/// C0 controls, DEL, and the C1 controls as UTF-8 writes them (U+0080 to U+009F).
bool holdsControlCharacter(std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
        // pass as below 0x20, refusing every non-ASCII letter.
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        if (c == 0xC2 && i + 1 < value.size()) {
            const auto next = static_cast<unsigned char>(value[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

bool holdsDotSegment(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        // When no "/" is left, find gives npos and min makes it the end of the text. "a/.." yields
        // "a" and then "..", which is caught; "a..b" is one ordinary segment.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..")
            return true;
        start = end + 1;
    }
    return false;
}

bool isDigits(std::string_view text) {
    // Checks the length, not the range, so "999" passes.
    return !text.empty() && text.size() <= 3 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

/// Four dot-separated numbers, as S3 reads a dotted IPv4 address.
bool looksLikeIpAddress(std::string_view name) {
    int parts = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('.', start), name.size());
        if (!isDigits(name.substr(start, end - start)))
            return false;
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

} // namespace

std::optional<std::string> S3SettingCheck::refusal(S3Setting setting, std::string_view value) {
    // The other settings may be empty here: an empty path prefix, for example, means none.
    const bool needsText =
        setting == S3Setting::bucket || setting == S3Setting::region || setting == S3Setting::appcastPath;
    if (needsText && value.empty())
        return "The " + label(setting) + " must not be empty.";
    if (holdsControlCharacter(value))
        return "The " + label(setting) +
               " must not hold control characters (such as a line break, a tab or ESC): every request "
               "made with it would fail.";
    // Only these two settings go into object keys, where "apps/../beta" would be resolved to
    // "beta" in a link.
    if ((setting == S3Setting::pathPrefix || setting == S3Setting::appcastPath) && holdsDotSegment(value))
        return "The " + label(setting) +
               " must not hold \".\" or \"..\" segments: web clients resolve them, so its download links "
               "would name other files.";
    return std::nullopt;
}

std::optional<std::string> S3SettingCheck::refusal(const S3Configuration& configuration) {
    // An absent endpoint or prefix is checked as empty text, which is accepted for both. The order
    // here decides which problem is reported first.
    const std::pair<S3Setting, std::string_view> members[] = {
        {S3Setting::bucket, configuration.bucket},
        {S3Setting::region, configuration.region},
        {S3Setting::endpoint, configuration.endpoint ? configuration.endpoint->text() : std::string_view()},
        {S3Setting::pathPrefix, configuration.pathPrefix ? std::string_view(*configuration.pathPrefix) : ""},
        {S3Setting::publicBaseURL, configuration.publicBaseURL.text()},
        {S3Setting::appcastPath, configuration.appcastPath},
    };
    for (const auto& [setting, value] : members)
        if (std::optional<std::string> refused = refusal(setting, value))
            return refused;
    return std::nullopt;
}

std::optional<std::string> S3SettingCheck::bucketWarning(std::string_view bucket) {
    // The first broken rule gives the reason, and the order matters: the length test comes first,
    // so front() and back() never see an empty name. "My_Bucket" stops at the character rule,
    // "-logs" at the rule for the ends.
    std::string reason;
    if (bucket.size() < 3 || bucket.size() > 63)
        reason = "a bucket's name is 3 to 63 characters long";
    else if (bucket.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string_view::npos)
        reason = "a bucket's name holds only lower-case letters, digits, dots and hyphens";
    else if (!isLetterOrDigit(bucket.front()) || !isLetterOrDigit(bucket.back()))
        reason = "a bucket's name begins and ends with a letter or a digit";
    else if (bucket.find("..") != std::string_view::npos)
        reason = "a bucket's name has no two dots in a row";
    else if (looksLikeIpAddress(bucket))
        reason = "a bucket's name is not an IP address";
    else
        return std::nullopt;
    return "Amazon S3 does not accept this bucket name (" + reason +
           "): releases to Amazon S3 will fail. Another S3-compatible service may accept it.";
}

} // namespace tarvo
