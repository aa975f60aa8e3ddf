#pragma once

// The command-line tool page apart from drawing: finds the installed copy of `tarvo`, links the
// executable that ships with the desktop program into the destination folder, and removes that
// link again. What it shows afterwards always comes from a fresh look at the disk.
//
// Nothing here goes through a shell: when the user's own rights do not reach the destination,
// the same change is asked of the administrator through pkexec with an argument vector, and
// where there is no pkexec the user is told the exact command to run.

#include "Settings/ViewModel.hpp"
#include "TarvoCore/CLI/CLIInstallLocator.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

class CommandLineToolModel : public ViewModel {
public:
    /// Runs a program by absolute path with these arguments as the administrator; false when
    /// this system has no way to ask for that. The outcome of a run is not reported: the next
    /// look at the disk shows it.
    using PrivilegedRunner = std::function<bool(const std::vector<std::string>& argv)>;

    struct Seams {
        /// Where Install puts the link and what Uninstall removes.
        std::filesystem::path destination = CLIInstallLocator::appManagedPath();
        /// A copy found here is the one this page manages.
        std::filesystem::path appManagedPath = CLIInstallLocator::appManagedPath();
        std::function<std::optional<std::filesystem::path>()> bundledExecutable;
        std::function<CLIInstallLocator::Environment()> environment = CLIInstallLocator::Environment::live;
        CLIInstallLocator::FileProbe probe = CLIInstallLocator::FileProbe::live();
        PrivilegedRunner runPrivileged;

        /// The running desktop program's own executable and the system's pkexec.
        static Seams live();
    };

    enum class Action { install, uninstall, none };
    struct HelpPiece {
        std::string text;
        bool code = false;
    };

    explicit CommandLineToolModel(Seams seams);

    void detectInstallation();
    const std::optional<FoundCLI>& installation() const { return installation_; }
    bool isAppManaged() const { return installation_ && installation_->path == seams_.appManagedPath; }

    std::string statusText() const { return installation_ ? "Installed" : "Not Installed"; }
    Action action() const;
    /// The box's description, the pieces shown as inline code marked.
    std::vector<HelpPiece> helpText() const;

    void install();
    void uninstall();

    /// A file that is no link sits at the destination: Install waits for the user's word.
    const std::optional<std::filesystem::path>& replacePrompt() const { return replacePrompt_; }
    std::string replacePromptText() const;
    void confirmReplace();
    void cancelReplace();

    /// What the user should know after the last action, if anything: a command to run by hand,
    /// or why nothing was removed.
    const std::optional<std::string>& notice() const { return notice_; }

private:
    void link(const std::filesystem::path& executable);
    void elevate(const std::vector<std::string>& argv);
    bool isOurLink() const;

    Seams seams_;
    std::optional<FoundCLI> installation_;
    std::optional<std::filesystem::path> replacePrompt_;
    std::optional<std::string> notice_;
};

/// Runs argv through pkexec found on PATH; false when there is none.
bool runWithPkexec(const std::vector<std::string>& argv);

} // namespace tarvo
