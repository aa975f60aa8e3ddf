#include "TarvoCLI/Commands/Release/ReleaseNotarizationCheck.hpp"

#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoCore/Services/BinaryPreparationService.hpp"

namespace tarvo {

namespace ReleaseNotarizationCheck {

bool confirmUnnotarizedRelease(const ReleaseRun& run, const PackageFormat& format,
                               const NotarizationPolicy& policy) {
    // With --skip-notarization the question below is answered already, so a ZIP archive given as
    // the build is not unpacked to look for a ticket. Any other build is cheap to look at, and an
    // app that is notarized already is told so by no warning.
    const NotarizationAssessment assessment = [&] {
        if (run.options.skipNotarization && run.bundle().kind() == ImportedBundle::Kind::zip)
            return NotarizationAssessment::notNotarized;
        const BinaryPreparationService service;
        return service.assessNotarization(run.bundle(), format, policy);
    }();
    if (!requiresConfirmation(assessment))
        return true;
    const std::string& id = run.bundle().id();
    const OutputContext& ctx = run.ctx;
    if (ctx.format == OutputFormat::json) {
        if (run.options.skipNotarization)
            return true;
        throw CLIError("notarization_not_configured",
                       "Notarization is not configured. Pass --skip-notarization to release without it, or "
                       "configure with `tarvo config set release keychain-profile <name> -b " +
                           id + "`.");
    }
    ctx.terminal->alert(
        AlertKind::warning,
        "This release will not be notarized. Users will see a Gatekeeper warning when opening the "
        "app.\nTo enable notarization, create a keychain profile with `xcrun notarytool "
        "store-credentials` and configure it with `tarvo config set release keychain-profile "
        "<name> -b " +
            sanitizeForTerminal(id) + "`.\nLearn more: " + ServiceURL::help::codesigning().text());
    return ctx.confirm("Release without notarization?", run.options.skipNotarization);
}

} // namespace ReleaseNotarizationCheck

} // namespace tarvo
