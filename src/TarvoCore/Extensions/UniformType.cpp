/*
 * Describes a type as an identifier with a flat list of the types it conforms to, and picks such a
 * type for a local path. conforms() searches only that list and does not follow its entries
 * further, so a new built-in type must spell out its indirect parents too. The built-in types are
 * made at first use and handed out by reference, while ofFile() returns a copy of one.
 */
#include "TarvoCore/Extensions/UniformType.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace tarvo {

// The comparison is exact, including case. zip() conforms to "public.zip-archive" by its
// identifier and to "public.item" by its list, but not to "public.directory".
bool UniformType::conforms(const std::string& typeIdentifier) const {
    return identifier == typeIdentifier ||
           std::find(conformsTo.begin(), conformsTo.end(), typeIdentifier) != conformsTo.end();
}

const UniformType& UniformType::item() {
    static const UniformType type{"public.item", {}};
    return type;
}
const UniformType& UniformType::data() {
    static const UniformType type{"public.data", {"public.item"}};
    return type;
}
const UniformType& UniformType::folder() {
    static const UniformType type{"public.folder", {"public.directory", "public.item"}};
    return type;
}
// ofFile() does not return this type itself; application bundles and Xcode archives name it in
// their lists, so a test for "com.apple.package" accepts both.
const UniformType& UniformType::package() {
    static const UniformType type{"com.apple.package", {"public.directory", "public.item"}};
    return type;
}
const UniformType& UniformType::fileURL() {
    static const UniformType type{"public.file-url", {"public.url", "public.data", "public.item"}};
    return type;
}
// The list holds "public.directory" but not "public.folder", so a test for the folder type refuses
// an application bundle.
const UniformType& UniformType::applicationBundle() {
    static const UniformType type{"com.apple.application-bundle",
                                  {"com.apple.application", "com.apple.bundle", "com.apple.package",
                                   "public.executable", "public.directory", "public.item"}};
    return type;
}
const UniformType& UniformType::diskImage() {
    static const UniformType type{"com.apple.disk-image-udif",
                                  {"public.disk-image", "public.archive", "public.data", "public.item"}};
    return type;
}
const UniformType& UniformType::zip() {
    static const UniformType type{"public.zip-archive", {"public.archive", "public.data", "public.item"}};
    return type;
}
const UniformType& UniformType::xcodeArchive() {
    static const UniformType type{"com.apple.xcode.archive",
                                  {"com.apple.package", "public.directory", "public.item"}};
    return type;
}
const UniformType& UniformType::plainText() {
    static const UniformType type{"public.plain-text", {"public.text", "public.data", "public.item"}};
    return type;
}

UniformType UniformType::ofFile(const std::string& text) {
    std::filesystem::path path(text);
    // With a trailing slash the path has no filename and would show no extension: "Demo.app/"
    // becomes "Demo.app" here.
    if (!path.has_filename())
        path = path.parent_path();
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::error_code error;
    // This overload reports failure through the error code instead of throwing, so a missing path
    // counts as no directory. A missing or regular file called "Demo.app" therefore ends as plain
    // data, and a folder called "a.zip" stays a folder.
    if (std::filesystem::is_directory(path, error)) {
        if (extension == ".app")
            return applicationBundle();
        if (extension == ".xcarchive")
            return xcodeArchive();
        return folder();
    }
    if (extension == ".dmg")
        return diskImage();
    if (extension == ".zip")
        return zip();
    if (extension == ".txt")
        return plainText();
    return data();
}

} // namespace tarvo
