#pragma once

#include "Ed25519/PrivateKey.hpp"
#include "Models/ImportedBundle.hpp"
#include "Models/NotarizationAssessment.hpp"
#include "Models/NotarizationPolicy.hpp"
#include "Models/PackageFormat.hpp"
#include "Models/ReleaseStep.hpp"
#include "TarvoCore/Services/DiskImageBuilder.hpp"
#include "TarvoNotarization/ArchiveExporter.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// Turns an imported build into the one file uploaded as a release: exports an Xcode archive,
/// code-signs the app when it lacks a Developer ID signature, checks its provisioning profile,
/// packages it as a disk image or ZIP archive, has a disk image notarized and stapled, and signs
/// the final file with the app's Ed25519 key. Keeps no state between calls.
class BinaryPreparationService {
public:
    struct Result {
        /// The package to upload.
        std::filesystem::path fileURL;
        /// True for a package made by this call; false for the user's own disk image or ZIP.
        bool shouldCleanup = false;
        /// The 64-byte Ed25519 signature of the package's bytes after stapling.
        std::vector<std::uint8_t> signature;
    };

    /// Called just before each step's work starts, on the preparing thread.
    using StepHandler = std::function<void(ReleaseStep)>;

    BinaryPreparationService();
    explicit BinaryPreparationService(std::shared_ptr<DiskImageBuilder> diskImages);

    /// Reports exporting, zipping, codesigningApp, creatingDMG, notarizing and signing as they
    /// start. An archive exports with `exportSigning`, or automatic signing without a key.
    /// Throws TarvoError::archivedAppRequiresDMG for an archive with the ZIP format, and
    /// UpdateKeyError::publicKeyMismatch for a legacy key whose public half is not its own, before
    /// any step; UpdateKeyError::signatureRejected when the package's signature does not verify
    /// under the key's public half. Every callee's error comes through unchanged, and nothing is
    /// cleaned up.
    Result prepareBinary(const ImportedBundle& importedBundle, const PrivateKey& privateKey,
                         const PackageFormat& packageFormat, const NotarizationPolicy& notarizationPolicy,
                         const std::optional<ArchiveExporter::Signing>& exportSigning = std::nullopt,
                         const StepHandler& onStepChange = {}) const;

    /// What will become of notarization for this build, format and policy. Never fails: a check
    /// that cannot be made counts as not notarized.
    NotarizationAssessment assessNotarization(const ImportedBundle& importedBundle,
                                              const PackageFormat& packageFormat,
                                              const NotarizationPolicy& notarizationPolicy) const;

private:
    /// The release's disk-image layout (a 600 x 400 window at (200, 120), 100 point icons, the
    /// app at (150, 174) and Applications at (450, 174)) with its background: the custom picture
    /// normalized to the window, or else a generated one with the app's name and, when asked,
    /// the watermark. The volume's name and icon are left to the creator's defaults.
    DMGConfiguration dmgConfiguration(const std::optional<Url>& backgroundImage, const std::string& appName,
                                      bool watermark) const;
    /// A prepared app bundle as a disk image, notarized per policy and signed.
    Result packageApp(const std::filesystem::path& app, const BundleInfo& info,
                      const PackageFormat::Dmg& format, const NotarizationPolicy& policy,
                      const PrivateKey& key, const StepHandler& report) const;

    std::shared_ptr<DiskImageBuilder> diskImages_;
};

} // namespace tarvo
