/*
 * Drives xcodebuild to export an archive and works out where the app lies, both in the archive and
 * in the export. An export creates a fresh folder, writes the options file into it, runs
 * xcodebuild with arguments that point at that file, and then looks for the one app bundle that
 * came out. The signing choice steers both the options and the arguments, and a key adds a
 * temporary key file around the run. The lookup inside an archive stands apart from this and only
 * reads the archive's property list.
 */
#include "TarvoNotarization/ArchiveExporter.hpp"

#include "Platform/FileCopy.hpp"

#include "Models/BundleInfo.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/PropertyListError.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoNotarization/ArchiveExportError.hpp"
#include "TarvoNotarization/ToolRun.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace tarvo {

namespace {

constexpr std::size_t xcodebuildOutputLimit = 262144;

// Null for manual signing and for automatic signing without a key. The pointer leads into
// `signing`, so it is valid only as long as that object lives unchanged.
const ASCAuthenticationKey* authenticationKey(const ArchiveExporter::Signing& signing) {
    const auto* automatic = std::get_if<ArchiveExporter::Signing::Automatic>(&signing.value);
    return automatic && automatic->authentication ? &*automatic->authentication : nullptr;
}

/// The file's bytes; an archive's Info.plist comes from outside, so one larger than any real
/// one counts as unreadable.
std::string readFileBytes(const std::filesystem::path& path) {
    // Only a regular file: a FIFO under the name would hold the export for ever.
    return FileCopy::readRegularFile(path, BundleInfo::maximumInfoPlistBytes);
}

// Closing comes before the test because short contents may wait in the stream's buffer until then;
// a full disk can show itself only at that last flush.
void writeFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::filesystem::filesystem_error("Cannot write file", path,
                                                std::make_error_code(std::errc::io_error));
}

/// A relative path that stays below the folder it is joined to.
bool staysInside(const std::filesystem::path& relative) {
    if (relative.has_root_path())
        return false;
    // The test looks at the parts alone and does not resolve them, so even
    // "Applications/../My.app" is refused, although it would end up inside.
    for (const auto& part : relative)
        if (part == "..")
            return false;
    return true;
}

CollectedRun runExport(const std::vector<std::string>& arguments) {
    return runDeveloperTool(DeveloperTool::xcodebuild, arguments,
                            {xcodebuildOutputLimit, xcodebuildOutputLimit});
}

} // namespace

// A missing key or a value of the wrong type falls through the nested tests to the throw at the
// end, and the two caught errors of reading and parsing arrive there too, so callers handle one
// error for an unusable Info.plist. An ApplicationPath of "Applications/My.app" gives
// "Products/Applications/My.app" below the archive. Whether anything exists there is not checked.
std::filesystem::path ArchiveExporter::appURL(const std::filesystem::path& archive) {
    try {
        const PropertyList info = PropertyList::read(readFileBytes(archive / "Info.plist"));
        if (const auto* top = info.asDictionary())
            if (const auto* properties = top->find("ApplicationProperties"))
                if (const auto* dictionary = properties->asDictionary())
                    if (const auto* path = dictionary->find("ApplicationPath"))
                        if (const auto* text = path->asString())
                            // The archive comes from outside; its path must not lead the export
                            // or the import elsewhere.
                            if (staysInside(*text))
                                return archive / ("Products/" + *text);
    } catch (const std::filesystem::filesystem_error&) {
    } catch (const PropertyListError&) {
    }
    throw ArchiveExportError::missingApplicationPath(archive);
}

std::string ArchiveExporter::exportOptionsPlist(const std::string& teamID, const Signing& signing) {
    PropertyList::Dictionary options;
    options.set("destination", PropertyList::string("export"));
    options.set("method", PropertyList::string("developer-id"));
    options.set("teamID", PropertyList::string(teamID));
    if (const auto* manual = std::get_if<Signing::Manual>(&signing.value)) {
        options.set("signingStyle", PropertyList::string("manual"));
        options.set("signingCertificate", PropertyList::string(manual->identity));
        // Without profiles the key is left out altogether instead of being written as an empty
        // dictionary.
        if (!manual->provisioningProfiles.empty()) {
            PropertyList::Dictionary profiles;
            for (const auto& [bundleID, profile] : manual->provisioningProfiles)
                profiles.set(bundleID, PropertyList::string(profile));
            options.set("provisioningProfiles", PropertyList::dictionary(std::move(profiles)));
        }
    } else {
        options.set("signingStyle", PropertyList::string("automatic"));
    }
    return PropertyList::dictionary(std::move(options)).toXml();
}

std::vector<std::string>
ArchiveExporter::exportArguments(const std::filesystem::path& archive,
                                 const std::filesystem::path& exportFolder, const Signing& signing,
                                 const std::optional<std::filesystem::path>& keyPath) {
    // The options path must name the same file that exportArchive writes, "ExportOptions.plist" in
    // the export folder; change both together.
    std::vector<std::string> arguments{"-exportArchive",
                                       "-archivePath",
                                       archive.string(),
                                       "-exportPath",
                                       exportFolder.string(),
                                       "-exportOptionsPlist",
                                       (exportFolder / "ExportOptions.plist").string()};
    if (std::holds_alternative<Signing::Automatic>(signing.value)) {
        arguments.push_back("-allowProvisioningUpdates");
        // The key's arguments need both a key in the signing and the path of its file. If either
        // is lacking, automatic signing goes ahead with the provisioning flag alone.
        if (const auto* key = authenticationKey(signing); key && keyPath) {
            const auto authentication = key->xcodebuildArguments(*keyPath);
            arguments.insert(arguments.end(), authentication.begin(), authentication.end());
        }
    }
    return arguments;
}

std::filesystem::path ArchiveExporter::exportArchive(const std::filesystem::path& archive,
                                                     const std::string& teamID, const Signing& signing) {
    std::error_code ignored;
    // symlink_status does not follow a link at the end of the path, so a dangling link passes as
    // existing here.
    if (!std::filesystem::exists(std::filesystem::symlink_status(archive, ignored)))
        throw ArchiveExportError::archiveNotFound(archive);

    const std::filesystem::path exportFolder =
        TemporaryDirectory::path() / ("TarvoExport-" + Uuid::random().toString());
    // The folder has to exist before the options are written, since opening an output stream does
    // not create parent folders.
    std::filesystem::create_directories(exportFolder);
    // A failed export leaves nothing behind: the desktop program runs for hours.
    ReclaimedPackage failed(exportFolder, true);
    writeFileBytes(exportFolder / "ExportOptions.plist", exportOptionsPlist(teamID, signing));

    // With a key, the whole xcodebuild run takes place inside the callback, the one place where
    // the key file's path is at hand. Calling the lambda on the spot lets both branches initialize
    // one const result.
    const CollectedRun run = [&] {
        if (const auto* key = authenticationKey(signing))
            return key->withKeyFile([&](const std::filesystem::path& keyPath) {
                return runExport(exportArguments(archive, exportFolder, signing, keyPath));
            });
        return runExport(exportArguments(archive, exportFolder, signing, std::nullopt));
    }();

    if (!run.termination.succeeded()) {
        // The wording of the tool's message decides the kind. The special phrase must be tested
        // before the general throw, or callers could no longer tell when other signing is worth a
        // try.
        const std::string message = firstCollected({&run.standardError, &run.standardOutput});
        if (message.find("requires a provisioning profile") != std::string::npos)
            throw ArchiveExportError::provisioningProfileRequired(message);
        throw ArchiveExportError::exportFailed(message);
    }

    // Only the top level is searched, and the extension must match exactly, so ExportOptions.plist
    // in the same folder is passed over. Directory order is unspecified, so with two bundles the
    // first would be an arbitrary pick; that is why more than one is an error.
    std::vector<std::filesystem::path> apps;
    for (const auto& entry : std::filesystem::directory_iterator(exportFolder))
        if (entry.path().extension() == ".app")
            apps.push_back(entry.path());
    if (apps.empty())
        throw ArchiveExportError::appNotFound(archive);
    if (apps.size() > 1)
        throw ArchiveExportError::unexpectedExportLayout(static_cast<int>(apps.size()), exportFolder);
    // This must stay the last step before the return: from here on the folder belongs to the
    // caller, while a throw further up leaves its removal to `failed`.
    failed.keep();
    return apps.front();
}

} // namespace tarvo
