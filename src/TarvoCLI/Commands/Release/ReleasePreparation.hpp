#pragma once

#include "Models/NotarizationPolicy.hpp"
#include "Models/PreparedBinary.hpp"
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"
#include "TarvoCore/Services/BinaryPreparationService.hpp"

#include <optional>
#include <string_view>

namespace tarvo {

/// Turning the imported build into the package that is published or written out.
namespace ReleasePreparation {

/// The stronger export signing to retry with after an export needed a provisioning profile:
/// automatic signing with the API key, when the credentials are an API key and the export had
/// no provisioning yet (no signing, automatic without a key, manual without profiles).
std::optional<ArchiveExporter::Signing>
escalatedExportSigning(const std::optional<ArchiveExporter::Signing>& after,
                       const std::optional<NotarizationCredentials>& credentials);

/// The extension, without the dot, of the package the run publishes: a disk image or ZIP
/// archive given as the build goes out as it is, anything else in the settings' format.
std::string_view packageExtension(const ReleaseRun& run);

/// Detaches what runs that ended left attached, when this run builds a disk image, and warns of
/// each image that would not detach.
void reclaimImagesOfEndedRuns(const ReleaseRun& run);

/// One preparation with the run's package format and notarization policy; starts the toolkit
/// first when a disk image is to be drawn. The service's errors come through unchanged.
PreparedBinary prepare(const ReleaseRun& run, const NotarizationPolicy& policy,
                       const std::optional<ArchiveExporter::Signing>& signing,
                       const BinaryPreparationService::StepHandler& onStep);

/// The publishing roads' preparation, as the progress step "Preparing <name>": every pipeline
/// step replaces the message, and an export that needs a provisioning profile is retried once
/// with App Store Connect API-key provisioning when that is possible.
PreparedBinary prepareBinaryWithProgress(const ReleaseRun& run);

} // namespace ReleasePreparation

} // namespace tarvo
