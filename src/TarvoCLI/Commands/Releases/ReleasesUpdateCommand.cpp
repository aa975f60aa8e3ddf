/*
 * Turns the given options into an edit of one release and applies it to wherever the release
 * lives. The release is found first; then the options are read, with a warning for an unreadable
 * true/false word and an error for a bad channel name. An edit that ends up empty stops the run
 * before the change is attempted. A change that fails without a clear outcome is settled by
 * comparing the edit with the release as it is listed now.
 */
#include "TarvoCLI/Commands/Releases/ReleasesUpdateCommand.hpp"

#include "Models/Channel.hpp"
#include "TarvoCLI/Commands/Releases/ReleasesCommandSupport.hpp"
#include "TarvoCLI/Models/ConfigFields.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

#include <ostream>

namespace tarvo {

using namespace ServiceCommandSupport;

void ReleasesUpdateCommand::configure(CLI::App& app) {
    app.add_option("id", id_, "Release ID (UUID)")->required();
    addBundleIdOption(app, bundleId_);
    // The states are taken as text and parsed in `run`, so an unreadable word gives a warning
    // there instead of stopping the command line's parsing. An option left out stays absent, which
    // differs from one given as empty text.
    app.add_option("--published", published_, "Set published state (true/false)");
    app.add_option("--channel", channel_,
                   "Set the release channel (e.g. beta). Empty string clears to the stable channel.");
    app.add_option("--beta", beta_, "[Deprecated] Use --channel. Set beta state (true/false)");
    app.add_option("--critical", critical_, "Set critical state (true/false)");
    app.add_option("--phased-rollout", phasedRollout_, "Set phased rollout state (true/false)");
    app.add_option("--release-notes", releaseNotes_, "Set release notes text");
}

ReleasesUpdateCommand::ChannelUpdate
ReleasesUpdateCommand::resolveChannelUpdate(const std::optional<std::string>& channel,
                                            const std::optional<std::string>& beta) {
    // Tested for presence, not content: an empty `--channel` still counts as given and still
    // overrides `--beta`.
    if (channel) {
        try {
            return {.set = true, .channel = channel::normalize(*channel)};
        } catch (const ChannelError& error) {
            // Rethrown as the one error type that `run` catches around this call.
            throw CLIError("invalid_argument", error.what());
        }
    }
    // `--beta false` gives `set` true with no channel, which moves the release to stable. An
    // unreadable word falls through to `set` false, which leaves the channel alone.
    if (beta)
        if (std::optional<bool> value = parseBool(*beta))
            return {.set = true, .channel = *value ? std::optional<std::string>("beta") : std::nullopt};
    return {};
}

int ReleasesUpdateCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto found = ReleasesCommandSupport::findRelease(environment, terminal, id_, bundleId_,
                                                     "Failed to update release: ");
    if (!found)
        return 1;
    // Refers into `found`, so `found` has to stay in place until the change is done and settled.
    const Release& release = found->release;
    // Only what the user gave is sent: a change made meanwhile to another value stays.
    ReleaseEdit edit;

    std::ostream& err = *environment.streams.error;
    // A value that is no boolean word changes nothing; saying so keeps a typo from passing as
    // a successful update.
    auto readFlag = [&](const char* option, const std::optional<std::string>& value,
                        std::optional<bool>& target) {
        // An option not given leaves its target absent and prints nothing.
        if (!value)
            return;
        if (std::optional<bool> parsed = parseBool(*value)) {
            target = *parsed;
        } else {
            err << "warning: " << option << " takes true or false; ignoring '" << sanitizeForTerminal(*value)
                << "'.\n"
                << std::flush;
        }
    };

    readFlag("--published", published_, edit.isPublished);
    ChannelUpdate channelUpdate;
    try {
        // A bad channel name ends the run even when other options are fine, so an update is not
        // made in part.
        channelUpdate = resolveChannelUpdate(channel_, beta_);
    } catch (const CLIError& failure) {
        printError(terminal, failure.message());
        return 1;
    }
    // Warns only where `--beta` is really consulted; beside `--channel` it is passed over in
    // silence. The word is parsed again because the resolution drops an unreadable one without
    // saying so.
    if (!channel_ && beta_) {
        err << "warning: --beta is deprecated; use --channel instead.\n" << std::flush;
        if (!parseBool(*beta_))
            err << "warning: --beta takes true or false; ignoring '" << sanitizeForTerminal(*beta_) << "'.\n"
                << std::flush;
    }
    // `set` has to be tested, because an absent channel is itself a value here: it asks for the
    // stable channel.
    if (channelUpdate.set)
        edit.channel = channelUpdate.channel;
    readFlag("--critical", critical_, edit.isCritical);
    readFlag("--phased-rollout", phasedRollout_, edit.isPhasedRollout);
    // Empty text counts as given too, so it is put into the edit as the new notes.
    if (releaseNotes_)
        edit.releaseNotes = *releaseNotes_;
    // Also reached when each option given was an unreadable word: the warnings come first, then
    // this note, and the status is 0.
    if (edit.empty()) {
        printNote(terminal,
                  "No changes specified. Use --published, --channel, --critical, --phased-rollout, or "
                  "--release-notes.");
        return 0;
    }
    const std::string version = sanitizeForTerminal(release.bundleVersionString);
    // Set up once the options have passed, just before the change, and kept until the run ends, so
    // that the settling read is covered too.
    const ReleasesCommandSupport::ServiceChangeGuard guard(*found, "The update of release " + version,
                                                           bundleId_);
    try {
        // The release goes along as it was found, with the wanted values apart in `edit`.
        found->repository->applyEdit(release, edit);
    } catch (const AppcastOutcomeUnknown& unknown) {
        // Neither made nor failed: the text says how to find out.
        printError(terminal, sanitizeForTerminal(unknown.what(), true));
        // Caught before the general handler, so this outcome is not settled by another read.
        return 1;
    } catch (const std::exception& failure) {
        // The change counts as made when the listed release holds the edit's values. A release
        // that is gone arrives as null and counts as not changed.
        switch (ReleasesCommandSupport::settleFailedChange(
            *found, terminal, std::current_exception(),
            [&](const Release* now) { return now && edit.isIn(*now); }, "The update of release " + version,
            bundleId_)) {
        case ReleasesCommandSupport::Settled::applied:
            // The answer was lost but the change is there, so the run goes on to the success line
            // and status 0.
            break;
        case ReleasesCommandSupport::Settled::notApplied:
            printFailure(terminal, "Failed to update release: ", failure);
            return 1;
        case ReleasesCommandSupport::Settled::unknown:
            // Nothing more to print: the settling has already told the user that the outcome is
            // open.
            return 1;
        }
    }
    terminal.alert(AlertKind::success, TerminalText("Updated release ") << primary(version));
    return 0;
}

} // namespace tarvo
