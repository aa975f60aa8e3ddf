/*
 * Turns the Info.plist of an application bundle into a checked record. Each lookup on a bundle
 * loads the file through readInfoDictionary(), which limits its size and reports a failure as an
 * absent result with an optional reason. BundleInfo::read() is the strict path: it turns that
 * failure, or the first bad required key, into a BundleInfoError. The narrower lookups for
 * identifier, icon and executable return nothing instead, so they also work on bundles that read()
 * refuses. The JSON functions carry a finished record and do not look at the bundle again.
 */
#include "Models/BundleInfo.hpp"

#include "Platform/FileCopy.hpp"

#include "Models/BundleInfoError.hpp"
#include "Platform/PropertyList.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tarvo {

namespace fs = std::filesystem;

namespace {

/// The dictionary of the Info.plist at `file`, or nothing; then `problem` (when given) says why,
/// and stays empty when there is no such file.
std::optional<PropertyList::Dictionary> readInfoDictionary(const fs::path& file,
                                                           std::string* problem = nullptr) {
    // Gives the code below a string to write to even when the caller wants no reason.
    std::string ignored;
    std::string& why = problem ? *problem : ignored;
    std::error_code error;
    const auto status = fs::status(file, error);
    if (!fs::exists(status))
        return std::nullopt;
    if (!fs::is_regular_file(status)) {
        why = "it is not a file";
        return std::nullopt;
    }
    const std::string tooLarge = "it is larger than 2 MiB";
    // On failure file_size() returns the largest possible value, which would pass for "too large";
    // checking the error as well lets the read below report the real problem.
    if (fs::file_size(file, error) > BundleInfo::maximumInfoPlistBytes && !error) {
        why = tooLarge;
        return std::nullopt;
    }
    // Read as a regular file only (a FIFO put there since the look above would never end), in
    // pieces up to the limit, whatever size the file claimed when it was looked at.
    std::string bytes;
    try {
        bytes = FileCopy::readRegularFile(file, BundleInfo::maximumInfoPlistBytes);
    } catch (const std::filesystem::filesystem_error& failure) {
        // A file that grew or was replaced after the checks above gets the same wording as one
        // they caught.
        why = failure.code() == std::errc::file_too_large     ? tooLarge
              : failure.code() == std::errc::invalid_argument ? "it is not a file"
                                                              : failure.code().message();
        return std::nullopt;
    }
    try {
        auto plist = PropertyList::read(std::string_view(bytes));
        // The dictionary belongs to the local plist, so it is copied out before that goes away.
        if (const auto* dictionary = plist.asDictionary())
            return *dictionary;
        why = "it does not hold a dictionary";
    } catch (const PropertyListError& failure) {
        why = failure.what();
    }
    return std::nullopt;
}

// Null both for an absent key and for a value that yields no string, so callers treat the two
// alike. The text belongs to the dictionary, which must outlive the pointer.
const std::string* text(const PropertyList::Dictionary& dictionary, std::string_view key) {
    const auto* value = dictionary.find(key);
    return value ? value->asString() : nullptr;
}

// Only absence or a value of another type throws; an empty string is accepted and returned.
const std::string& requiredText(const PropertyList::Dictionary& dictionary, std::string_view key,
                                BundleInfoError::Kind missing) {
    const auto* value = text(dictionary, key);
    if (!value)
        throw BundleInfoError(missing);
    return *value;
}

// The bundle's .icns resource of that name, when the file exists. The name comes from the
// Info.plist, so it may only name a file inside the resources folder: a name with a "/" (or a
// NUL byte) and a resource that resolves outside the bundle (through a symbolic link) count as
// no icon, since the icon is later copied and uploaded.
std::optional<Url> iconResource(const fs::path& bundle, const std::string& name) {
    // The explicit length 2 keeps the NUL in the search set; built from the bare literal, the
    // string would end after the slash.
    if (name.empty() || name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return std::nullopt;
    const fs::path icon = bundle / "Contents" / "Resources" / (name + ".icns");
    std::error_code error;
    if (!fs::is_regular_file(icon, error))
        return std::nullopt;
    const auto root = fs::canonical(bundle, error);
    // The second lookup is skipped once the first has failed, because a successful call would
    // clear the error and hide that failure.
    const auto target = error ? fs::path() : fs::canonical(icon, error);
    if (error)
        return std::nullopt;
    // Both paths are already resolved, so comparing their text is enough. With the root /a/X.app,
    // /a/X.app/Contents/Resources/I.icns becomes Contents/Resources/I.icns and is accepted, while
    // /a/I.icns becomes ../I.icns and is refused.
    const auto relative = target.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    return Url::fromFilePath(icon.string());
}

std::string iconName(const PropertyList::Dictionary& dictionary) {
    const std::string* declared = text(dictionary, "CFBundleIconName");
    // The fallback depends on the first key having no text; a first key that is present but empty
    // still wins and leads to an empty name.
    if (!declared)
        declared = text(dictionary, "CFBundleIconFile");
    const std::string name = declared ? *declared : "AppIcon";
    // "AppIcon.icns" and "AppIcon" both name AppIcon; "My.App.Icon" names My.
    std::istringstream pieces(name);
    std::string piece;
    while (std::getline(pieces, piece, '.')) {
        // Skipping empty pieces makes ".App.icns" yield "App". A name that is empty or made of
        // dots alone yields an empty string, which iconResource() treats as no icon.
        if (!piece.empty())
            return piece;
    }
    return {};
}

} // namespace

// Accepts "45", "+45" and "-45"; refuses "", "-", "1.2.3" and " 45". The sign is split off first
// so that the rest can be checked as digits alone.
std::optional<std::int64_t> parseBuildNumber(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    // Needed although from_chars() parses later: in "+-5" the plus is already removed, and
    // from_chars() would accept the remaining "-5".
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // Parse with the sign in place so that the most negative value still fits.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // Catches overflow: 9223372036854775807 passes, 9223372036854775808 does not.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size())
        return std::nullopt;
    return value;
}

std::optional<std::string> BundleInfo::readIdentifier(const Url& bundleURL) {
    const auto path = bundleURL.filePath();
    if (!path)
        return std::nullopt;
    auto dictionary = readInfoDictionary(fs::path(*path) / "Contents" / "Info.plist");
    if (!dictionary)
        return std::nullopt;
    const PropertyList* value = dictionary->find("CFBundleIdentifier");
    if (value == nullptr || value->asString() == nullptr)
        return std::nullopt;
    return *value->asString();
}

std::optional<std::string> declaredIconName(const fs::path& bundle) {
    const auto dictionary = readInfoDictionary(bundle / "Contents" / "Info.plist");
    if (!dictionary)
        return std::nullopt;
    return iconName(*dictionary);
}

std::optional<std::string> declaredExecutableName(const fs::path& bundle) {
    const auto dictionary = readInfoDictionary(bundle / "Contents" / "Info.plist");
    // The value points into the dictionary, so the text is returned as a copy.
    const PropertyList* value = dictionary ? dictionary->find("CFBundleExecutable") : nullptr;
    if (value == nullptr || value->asString() == nullptr)
        return std::nullopt;
    return *value->asString();
}

BundleInfo BundleInfo::read(const Url& bundleURL) {
    const auto path = bundleURL.filePath();
    if (!path)
        throw BundleInfoError(BundleInfoError::Kind::noInfoDictionary);
    const fs::path bundle = *path;
    std::string problem;
    auto dictionary = readInfoDictionary(bundle / "Contents" / "Info.plist", &problem);
    // A reason means the file is there but unusable; an empty one leads to noInfoDictionary below.
    // This test has to come first, or both cases would report a missing file.
    if (!dictionary && !problem.empty())
        throw BundleInfoError::unreadableInfoDictionary(problem);
    if (!dictionary)
        throw BundleInfoError(BundleInfoError::Kind::noInfoDictionary);

    BundleInfo info{.url = bundleURL};
    info.name = requiredText(*dictionary, "CFBundleName", BundleInfoError::Kind::noName);
    info.identifier = requiredText(*dictionary, "CFBundleIdentifier", BundleInfoError::Kind::noIdentifer);
    // The raw text is kept so that the error can quote it: "45" is stored as 45, while "1.2.3"
    // throws invalidVersion with that text.
    const auto& version = requiredText(*dictionary, "CFBundleVersion", BundleInfoError::Kind::noVersion);
    auto buildNumber = parseBuildNumber(version);
    if (!buildNumber)
        throw BundleInfoError::invalidVersion(version);
    info.version = *buildNumber;
    info.versionString =
        requiredText(*dictionary, "CFBundleShortVersionString", BundleInfoError::Kind::noVersionString);
    info.minimumSystemVersion =
        requiredText(*dictionary, "LSMinimumSystemVersion", BundleInfoError::Kind::noMinimumSystemVersion);
    // From here on nothing is required: an icon that is missing or refused leaves the field empty
    // and the bundle still reads.
    info.appIcon = iconResource(bundle, iconName(*dictionary));
    if (const auto* key = text(*dictionary, "SUPublicEDKey"))
        info.sparklePublicEDKey = *key;
    if (const auto* feed = text(*dictionary, "SUFeedURL"))
        info.sparkleFeedURL = Url::parse(*feed);
    // A value that is present but not a boolean counts as false.
    if (const auto* profiling = dictionary->find("SUEnableSystemProfiling"))
        info.sparkleEnableSystemProfiling = profiling->asBoolean().value_or(false);
    return info;
}

std::string BundleInfo::versionDescription() const {
    return versionString + " (" + std::to_string(version) + ")";
}

void to_json(Json& out, const BundleInfo& info) {
    out = json::ObjectWriter()
              .set("url", info.url)
              .set("name", info.name)
              .set("identifier", info.identifier)
              .set("minimumSystemVersion", info.minimumSystemVersion)
              .set("version", info.version)
              .set("versionString", info.versionString)
              .setIfPresent("appIcon", info.appIcon)
              .setIfPresent("sparklePublicEDKey", info.sparklePublicEDKey)
              .setIfPresent("sparkleFeedURL", info.sparkleFeedURL)
              .set("sparkleEnableSystemProfiling", info.sparkleEnableSystemProfiling)
              .take();
}

BundleInfo BundleInfo::fromJson(const Json& in) {
    json::ObjectReader reader(in);
    // The keys must match those to_json() writes. Braced initializers run in order, so the first
    // unusable key from the top is the one reported. The profiling flag is required here despite
    // its default in the struct.
    return BundleInfo{.url = reader.required<Url>("url"),
                      .name = reader.required<std::string>("name"),
                      .identifier = reader.required<std::string>("identifier"),
                      .minimumSystemVersion = reader.required<std::string>("minimumSystemVersion"),
                      .version = reader.required<std::int64_t>("version"),
                      .versionString = reader.required<std::string>("versionString"),
                      .appIcon = reader.optional<Url>("appIcon"),
                      .sparklePublicEDKey = reader.optional<std::string>("sparklePublicEDKey"),
                      .sparkleFeedURL = reader.optional<Url>("sparkleFeedURL"),
                      .sparkleEnableSystemProfiling = reader.required<bool>("sparkleEnableSystemProfiling")};
}

} // namespace tarvo
