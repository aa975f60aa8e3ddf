#include "TarvoCore/Services/BinaryPreparationService.hpp"

#include "Models/Overloaded.hpp"
#include "Models/TarvoError.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "TarvoCore/Services/UpdateKeyError.hpp"
#include "TarvoCore/Services/ZipArchive.hpp"
#include "TarvoCore/Services/ZipService.hpp"
#include "TarvoNotarization/Codesigner.hpp"
#include "TarvoNotarization/Notarizer.hpp"
#include "TarvoNotarization/ProvisioningProfile.hpp"

namespace tarvo {
namespace fs = std::filesystem;

namespace {

fs::path localPath(const Url& url) {
    if (auto path = url.filePath())
        return *path;
    throw Error("Not a file location: " + url.text());
}

void announce(const BinaryPreparationService::StepHandler& report, ReleaseStep step) {
    if (report)
        report(step);
}

const NotarizationCredentials* credentials(const NotarizationPolicy& policy) {
    if (const auto* notarize = std::get_if<NotarizationPolicy::Notarize>(&policy.value))
        return &notarize->credentials;
    return nullptr;
}

void notarizeIfAsked(const fs::path& package, const NotarizationPolicy& policy,
                     const BinaryPreparationService::StepHandler& report) {
    if (const auto* given = credentials(policy)) {
        announce(report, ReleaseStep::notarizing);
        Notarizer::notarize(package, *given);
    }
}

/// A legacy key's public half is what installed copies check against; when it does not belong
/// to the key, every signature it makes is rejected. Checked before the long preparation.
void requireMatchingKey(const PrivateKey& key, const BundleInfo& info) {
    if (!key.publicKeyMatches())
        throw UpdateKeyError::publicKeyMismatch(info.identifier, key.publicKey().baseEncoding());
}

BinaryPreparationService::Result signPackage(const fs::path& package, bool shouldCleanup,
                                             const PrivateKey& key, const BundleInfo& info,
                                             const BinaryPreparationService::StepHandler& report) {
    announce(report, ReleaseStep::signing);
    // A package made here that is not handed back would stay in the temporary folder.
    ReclaimedPackage reclaimed(package, shouldCleanup);
    PrivateKey::CheckedSignature signature = key.checkedSignatureOfFile(package);
    if (!signature.verifies)
        throw UpdateKeyError::signatureRejected(info.identifier, key.publicKey().baseEncoding());
    reclaimed.keep();
    return {package, shouldCleanup, std::move(signature.bytes)};
}

NotarizationAssessment byPolicy(const NotarizationPolicy& policy) {
    return policy.isSkip() ? NotarizationAssessment::notNotarized : NotarizationAssessment::willNotarize;
}

NotarizationAssessment checked(const Url& location) {
    try {
        const auto path = location.filePath();
        if (path && Notarizer::isNotarized(*path))
            return NotarizationAssessment::alreadyNotarized;
    } catch (const std::exception&) {
    }
    return NotarizationAssessment::notNotarized;
}

/// Writes the archive's file `relative` inside the app `name` to the same place under `root`,
/// bounded as ZipService::extractCheckedFile bounds it; nothing when the archive has no such file.
void extractFromApp(const ZipArchive::Reader& archive, const fs::path& name, const fs::path& root,
                    const fs::path& relative, std::uint64_t maximumSize = ZipArchive::defaultUnpackLimit) {
    fs::create_directories((root / name / relative).parent_path());
    ZipService::extractCheckedFile(archive, name / relative, root / name / relative, maximumSize);
}

/// A name that stays one file in its folder.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// The bundle information of an imported ZIP names the app inside a work folder that is gone
// by now: the check runs on fresh private copies, removed afterwards. A stapled ticket is
// checked against the bundle's code signature, so first only those files and the main
// executable are unpacked: an archive may declare far more than the disk holds. Without a
// ticket Gatekeeper judges the whole sealed bundle, which only a whole copy can show it.
NotarizationAssessment checkedInside(const Url& archive, const Url& app) {
    try {
        const auto archivePath = archive.filePath();
        const auto appPath = app.filePath();
        if (!archivePath || !appPath)
            return NotarizationAssessment::notNotarized;
        fs::path bundle(*appPath);
        if (!bundle.has_filename())
            bundle = bundle.parent_path();
        const fs::path name = bundle.filename();
        {
            const TemporaryFolder unpacked("zip-check-");
            const ZipArchive::Reader reader(*archivePath);
            extractFromApp(reader, name, unpacked.path(), "Contents/Info.plist",
                           BundleInfo::maximumInfoPlistBytes);
            for (const char* file : {"Contents/CodeResources", "Contents/_CodeSignature/CodeResources"})
                extractFromApp(reader, name, unpacked.path(), file);
            if (const auto executable = declaredExecutableName(unpacked.path() / name);
                executable && isPlainFileName(*executable))
                extractFromApp(reader, name, unpacked.path(), fs::path("Contents/MacOS") / *executable);
            if (Notarizer::hasStapledTicket(unpacked.path() / name))
                return NotarizationAssessment::alreadyNotarized;
        }
        const TemporaryFolder whole("zip-check-");
        ZipService::unpackChecked(*archivePath, whole.path());
        return Notarizer::isAcceptedByGatekeeper(whole.path() / name)
                   ? NotarizationAssessment::alreadyNotarized
                   : NotarizationAssessment::notNotarized;
    } catch (const std::exception&) {
        return NotarizationAssessment::notNotarized;
    }
}

} // namespace

BinaryPreparationService::BinaryPreparationService() : BinaryPreparationService(standardDiskImageBuilder()) {}

BinaryPreparationService::BinaryPreparationService(std::shared_ptr<DiskImageBuilder> diskImages)
    : diskImages_(std::move(diskImages)) {}

BinaryPreparationService::Result BinaryPreparationService::prepareBinary(
    const ImportedBundle& importedBundle, const PrivateKey& privateKey, const PackageFormat& packageFormat,
    const NotarizationPolicy& notarizationPolicy,
    const std::optional<ArchiveExporter::Signing>& exportSigning, const StepHandler& onStepChange) const {
    const BundleInfo& info = importedBundle.bundleInfo();
    const auto* dmg = std::get_if<PackageFormat::Dmg>(&packageFormat.value);
    requireMatchingKey(privateKey, info);

    return std::visit(
        Overloaded{
            [&](const ImportedBundle::App&) -> Result {
                const fs::path app = localPath(info.url);
                if (dmg) {
                    if (!Codesigner::isSignedForDistribution(app)) {
                        announce(onStepChange, ReleaseStep::codesigningApp);
                        Codesigner::sign(app, dmg->codesignIdentity.name);
                    }
                    return packageApp(app, info, *dmg, notarizationPolicy, privateKey, onStepChange);
                }
                // A ZIP goes out as the user built it: neither signed nor notarized here.
                ProvisioningProfile::assertDistributable(app);
                announce(onStepChange, ReleaseStep::zipping);
                return signPackage(ZipService::zip(app), true, privateKey, info, onStepChange);
            },
            [&](const ImportedBundle::ArchivedApp& archived) -> Result {
                if (!dmg)
                    throw TarvoError(TarvoError::Kind::archivedAppRequiresDMG);
                announce(onStepChange, ReleaseStep::exporting);
                // The export signs the app; it is not signed again.
                const fs::path app = ArchiveExporter::exportArchive(
                    localPath(archived.archiveURL), dmg->codesignIdentity.teamID,
                    exportSigning.value_or(ArchiveExporter::Signing{ArchiveExporter::Signing::Automatic{}}));
                // The exported app is needed only until the disk image holds it.
                const ReclaimedPackage exportFolder(app.parent_path(), true);
                return packageApp(app, info, *dmg, notarizationPolicy, privateKey, onStepChange);
            },
            [&](const ImportedBundle::Dmg& image) -> Result {
                const fs::path file = localPath(image.sourceURL);
                notarizeIfAsked(file, notarizationPolicy, onStepChange);
                return signPackage(file, false, privateKey, info, onStepChange);
            },
            [&](const ImportedBundle::Zip& archive) -> Result {
                return signPackage(localPath(archive.sourceURL), false, privateKey, info, onStepChange);
            },
        },
        importedBundle.value);
}

BinaryPreparationService::Result
BinaryPreparationService::packageApp(const fs::path& app, const BundleInfo& info,
                                     const PackageFormat::Dmg& format, const NotarizationPolicy& policy,
                                     const PrivateKey& key, const StepHandler& report) const {
    ProvisioningProfile::assertDistributable(app);
    announce(report, ReleaseStep::creatingDMG);
    const auto configuration = dmgConfiguration(format.backgroundImage, info.name, format.watermark);
    // The picture made for this image (drawn, or a copy declared at another resolution) is ours
    // to remove once the image holds it; the user's own file never is.
    const fs::path picture = localPath(*configuration.backgroundImage);
    const bool madeForImage = !format.backgroundImage || picture != localPath(*format.backgroundImage);
    // Reclaimed, not only removed: the picture was handed out, and a program that runs for
    // hours would otherwise remember every one of them.
    auto removePicture = [&] {
        if (madeForImage)
            TemporaryDirectory::reclaim(picture);
    };
    fs::path image;
    try {
        image = diskImages_->createDiskImage(app, configuration);
    } catch (...) {
        removePicture();
        throw;
    }
    removePicture();
    // The disk image is notarized and stapled, never the app inside it.
    {
        ReclaimedPackage reclaimed(image, true);
        notarizeIfAsked(image, policy, report);
        reclaimed.keep();
    }
    return signPackage(image, true, key, info, report);
}

DMGConfiguration BinaryPreparationService::dmgConfiguration(const std::optional<Url>& backgroundImage,
                                                            const std::string& appName,
                                                            bool watermark) const {
    DMGConfiguration configuration{.windowWidth = 600,
                                   .windowHeight = 400,
                                   .windowX = 200,
                                   .windowY = 120,
                                   .iconSize = 100,
                                   .textSize = 12,
                                   .appIconX = 150,
                                   .appIconY = 174,
                                   .applicationsLinkX = 450,
                                   .applicationsLinkY = 174};
    const SizeF window = configuration.windowPointSize();
    // A custom picture is used as it is: the watermark belongs to the generated one only.
    const fs::path picture = backgroundImage
                                 ? diskImages_->normalizeBackground(localPath(*backgroundImage), window)
                                 : diskImages_->generateBackground(window, appName, watermark);
    configuration.backgroundImage = Url::fromFilePath(picture.string());
    return configuration;
}

NotarizationAssessment BinaryPreparationService::assessNotarization(const ImportedBundle& importedBundle,
                                                                    const PackageFormat& packageFormat,
                                                                    const NotarizationPolicy& policy) const {
    const bool dmg = std::holds_alternative<PackageFormat::Dmg>(packageFormat.value);
    switch (importedBundle.kind()) {
    case ImportedBundle::Kind::app:
        return dmg ? byPolicy(policy) : checked(importedBundle.bundleInfo().url);
    case ImportedBundle::Kind::archivedApp:
        return dmg ? byPolicy(policy) : NotarizationAssessment::notNotarized;
    case ImportedBundle::Kind::dmg:
        return byPolicy(policy);
    case ImportedBundle::Kind::zip:
        return checkedInside(std::get<ImportedBundle::Zip>(importedBundle.value).sourceURL,
                             importedBundle.bundleInfo().url);
    }
    return NotarizationAssessment::notNotarized;
}

} // namespace tarvo
