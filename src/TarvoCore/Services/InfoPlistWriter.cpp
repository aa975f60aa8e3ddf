/*
 * Edits a property list by reading the whole file, changing the parsed dictionary in memory and
 * replacing the file as the last step. Each stage turns its own kind of failure into a
 * PlistWriteError.
 */
#include "TarvoCore/Services/InfoPlistWriter.hpp"

#include "Platform/FileCopy.hpp"

#include "Models/BundleInfo.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/PropertyList.hpp"
#include "TarvoCore/Services/PlistWriteError.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tarvo {
namespace fs = std::filesystem;

namespace {

std::string readWhole(const fs::path& file) {
    // No larger than the Info.plist a bundle may have at all, and only a regular file.
    try {
        return FileCopy::readRegularFile(file, BundleInfo::maximumInfoPlistBytes);
    } catch (const fs::filesystem_error& failure) {
        throw PlistWriteError::readFailed(std::strerror(failure.code().value()));
    }
}

} // namespace

void InfoPlistWriter::write(const std::map<std::string, std::string>& values, const fs::path& file) {
    std::error_code error;
    // This overload also returns false when the lookup itself fails, so a path that cannot be
    // examined is reported as not found.
    if (!fs::exists(file, error))
        throw PlistWriteError::fileNotFound();
    const std::string bytes = readWhole(file);

    PropertyList plist;
    try {
        plist = PropertyList::read(std::string_view(bytes));
    } catch (const PropertyListError& failure) {
        throw PlistWriteError::readFailed(failure.what());
    }
    // A property list may have an array or a string at its top; only a dictionary can take keys.
    auto* dictionary = plist.asDictionary();
    if (!dictionary)
        throw PlistWriteError::unexpectedFormat();
    // With no values the loop does nothing, yet the file is still rewritten as XML.
    for (const auto& [key, value] : values)
        dictionary->set(key, PropertyList::string(value));

    std::string xml;
    try {
        xml = plist.toXml();
    } catch (const PropertyListError& failure) {
        throw PlistWriteError::writeFailed(failure.what());
    }
    try {
        AtomicFile::write(file, xml);
    } catch (const fs::filesystem_error& failure) {
        throw PlistWriteError::writeFailed(failure.code().message());
    }
}

} // namespace tarvo
