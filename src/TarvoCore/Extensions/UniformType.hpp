#pragma once

#include <string>
#include <vector>

namespace tarvo {

/// A uniform type identifier ("com.apple.application-bundle") with the types it conforms to.
struct UniformType {
    std::string identifier;
    std::vector<std::string> conformsTo;

    /// Whether a type with this identifier is, or conforms to, `typeIdentifier`.
    bool conforms(const std::string& typeIdentifier) const;

    static const UniformType& item();
    static const UniformType& data();
    static const UniformType& folder();
    static const UniformType& package();
    static const UniformType& fileURL();
    static const UniformType& applicationBundle();
    static const UniformType& diskImage();
    static const UniformType& zip();
    static const UniformType& xcodeArchive();
    static const UniformType& plainText();

    /// The type of a local file or folder, by its kind and lower-cased extension: a package
    /// folder, a disk image, a ZIP archive, plain text, or plain data or folder otherwise.
    static UniformType ofFile(const std::string& path);

    bool operator==(const UniformType&) const = default;
};

} // namespace tarvo
