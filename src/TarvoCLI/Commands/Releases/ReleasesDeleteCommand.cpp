/*
 * Deletes one release after a confirmation and reports what became of its package. The release is
 * looked up first, so that the question can name its version and build, and the guard is set up
 * only after the answer. A removal that throws is either reported at once or settled by reading
 * the releases again; one found to have happened joins the normal success path. Status 0 thus
 * means that the release is gone, even where its package stayed behind.
 */
#include "TarvoCLI/Commands/Releases/ReleasesDeleteCommand.hpp"

#include "TarvoCLI/Commands/Releases/ReleasesCommandSupport.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

namespace tarvo {

using namespace ServiceCommandSupport;

void ReleasesDeleteCommand::configure(CLI::App& app) {
    app.add_option("id", id_, "Release ID (UUID)")->required();
    addBundleIdOption(app, bundleId_);
    addYesFlag(app, yes_);
}

int ReleasesDeleteCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    constexpr std::string_view prefix = "Failed to delete release: ";
    auto found = ReleasesCommandSupport::findRelease(environment, terminal, id_, bundleId_, prefix);
    if (!found)
        return 1;
    const Release& release = found->release;
    // A status here ends the run, and its absence means go ahead. For version 1.2 with build 34
    // the question names "1.2 (34)".
    if (std::optional<int> status =
            confirmRemoval(terminal, yes_,
                           "Delete release " + release.bundleVersionString + " (" +
                               std::to_string(release.bundleVersion) + ") for " + bundleId_ + "?"))
        return *status;
    const std::string version = sanitizeForTerminal(release.bundleVersionString);
    ReleaseRemoval removal;
    // Built after the question, so a signal during the prompt is not held back by it. It lives to
    // the end of the run and so covers the settling read as well.
    const ReleasesCommandSupport::ServiceChangeGuard guard(*found, "The deletion of release " + version,
                                                           bundleId_);
    try {
        // If this throws and the deletion proves to have happened, `removal` keeps the state it
        // was declared with.
        removal = found->repository->remove(release);
    } catch (const AppcastOutcomeUnknown& unknown) {
        // Neither deleted nor failed: the text says how to find out.
        printError(terminal, sanitizeForTerminal(unknown.what(), true));
        // The special outcomes are caught before the general handler. There they would go through
        // settling, and their own texts could be lost.
        return 1;
    } catch (const PackageNotDeletedError& left) {
        // The release is gone; only its package is left over.
        printError(terminal, sanitizeForTerminal(left.what(), true));
        // Status 1 although the release is gone, because the package the user asked to have
        // removed is still there.
        return 1;
    } catch (const std::exception& failure) {
        // For a deletion, being in place means that the release is no longer listed, which the
        // check receives as a null pointer.
        switch (ReleasesCommandSupport::settleFailedChange(
            *found, terminal, std::current_exception(), [](const Release* now) { return now == nullptr; },
            "The deletion of release " + version, bundleId_)) {
        case ReleasesCommandSupport::Settled::applied:
            // Leaves only the switch; the run goes on to the success messages below.
            break;
        case ReleasesCommandSupport::Settled::notApplied:
            printFailure(terminal, prefix, failure);
            return 1;
        case ReleasesCommandSupport::Settled::unknown:
            return 1;
        }
    }
    // A package outside the app's public URL is reported first, and the return keeps this to one
    // success line.
    if (removal.packageLeftInPlace) {
        terminal.alert(AlertKind::success, TerminalText("Deleted release ")
                                               << primary(version) << " from the appcast");
        printNote(terminal, "Its package at " + removal.packageLeftInPlace->text() +
                                " lies outside the app's public URL and was left in place.");
        return 0;
    }
    // A kept package comes with its own reason, which is shown so that the user can decide what to
    // do with the file.
    if (removal.packageKept) {
        terminal.alert(AlertKind::success, TerminalText("Deleted release ")
                                               << primary(version) << " from the appcast");
        printNote(terminal, sanitizeForTerminal("Its package " + removal.packageKept->key +
                                                    " was kept: " + removal.packageKept->reason + ".",
                                                true));
        return 0;
    }
    terminal.alert(AlertKind::success, TerminalText("Deleted release ") << primary(version));
    return 0;
}

} // namespace tarvo
