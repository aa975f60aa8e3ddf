/*
 * Installs and removes a symbolic link to the bundled command line executable at a configurable
 * destination. Each change is first tried with the user's own rights, then handed to a privileged
 * runner if that fails, and if no such runner is available turned into a command for the user to
 * run. Installing over a real file stops at a prompt that has to be confirmed or cancelled. After
 * a change is attempted the installation is detected again, so the state shown comes from the disk
 * and not from the outcome of the attempt.
 */
#include "Settings/CommandLine/CommandLineToolModel.hpp"

#include "Platform/Process.hpp"
#include "Platform/ShellQuote.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tarvo {

namespace fs = std::filesystem;

namespace {

const char* const linkProgram = "/bin/ln";
const char* const removeProgram = "/bin/rm";

fs::path runningExecutable() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self;
}

// Takes the first executable match in PATH order, dropping empty and relative entries. With
// /usr/bin::tools:/bin it tries /usr/bin, skips the empty entry, rejects tools because the
// candidate is not absolute, then tries /bin.
std::optional<fs::path> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        if (end > start) {
            fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
            if (candidate.is_absolute() && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

bool runWithPkexec(const std::vector<std::string>& argv) {
    std::optional<fs::path> pkexec = findOnPath("pkexec");
    if (!pkexec || argv.empty())
        return false;
    try {
        Process::collect({.executable = *pkexec, .arguments = argv});
    } catch (const std::exception&) {
        // Cancelled or failed: what is on disk afterwards tells.
    }
    return true;
}

CommandLineToolModel::Seams CommandLineToolModel::Seams::live() {
    Seams seams;
    // The probe is copied into the closure, since the local seams object is gone when it is
    // called.
    seams.bundledExecutable = [probe = seams.probe]() {
        return CLIInstallLocator::bundledExecutable(runningExecutable(), probe);
    };
    seams.runPrivileged = runWithPkexec;
    return seams;
}

CommandLineToolModel::CommandLineToolModel(Seams seams) : seams_(std::move(seams)) {}

void CommandLineToolModel::detectInstallation() {
    installation_ = CLIInstallLocator::find(seams_.environment(), seams_.probe);
    notify();
}

CommandLineToolModel::Action CommandLineToolModel::action() const {
    if (!installation_)
        return Action::install;
    return isAppManaged() ? Action::uninstall : Action::none;
}

std::vector<CommandLineToolModel::HelpPiece> CommandLineToolModel::helpText() const {
    if (!installation_)
        return {{"Install "},
                {"tarvo", true},
                {" command line tool. The tool will be installed into "},
                {"/usr/local/bin", true},
                {"."}};
    return {{"See "}, {"tarvo --help", true}, {" for more information."}};
}

void CommandLineToolModel::install() {
    notice_.reset();
    std::optional<fs::path> executable = seams_.bundledExecutable ? seams_.bundledExecutable() : std::nullopt;
    if (!executable) {
        notify();
        return;
    }
    std::error_code error;
    // symlink_status looks at the item itself, so a link is recognised even when its target is
    // missing.
    fs::file_status item = fs::symlink_status(seams_.destination, error);
    if (!error && fs::exists(item) && !fs::is_symlink(item)) {
        // A real file there may be another program's: replace it only when the user says so.
        replacePrompt_ = seams_.destination;
        notify();
        return;
    }
    link(*executable);
}

std::string CommandLineToolModel::replacePromptText() const {
    if (!replacePrompt_)
        return {};
    return "A file that is not a link already exists at " + replacePrompt_->string() +
           ". Replace it with a link to the command line tool?";
}

void CommandLineToolModel::confirmReplace() {
    if (!replacePrompt_)
        return;
    // Cleared before any notification, so a view that refreshes does not ask the same question
    // again.
    replacePrompt_.reset();
    std::optional<fs::path> executable = seams_.bundledExecutable ? seams_.bundledExecutable() : std::nullopt;
    if (executable)
        link(*executable);
    else
        notify();
}

void CommandLineToolModel::cancelReplace() {
    replacePrompt_.reset();
    notify();
}

void CommandLineToolModel::link(const fs::path& executable) {
    std::error_code error;
    // A link, dangling or not, or a file the user agreed to replace: our own rights may do.
    const bool occupied = fs::symlink_status(seams_.destination, error).type() != fs::file_type::not_found;
    // A missing destination can leave an error code behind, which would skip creating the link and
    // ask for administrator rights without need.
    error.clear();
    if (occupied)
        fs::remove(seams_.destination, error);
    if (!error)
        fs::create_symlink(executable, seams_.destination, error);
    // With -T the destination is taken as the link's own name, so an old link to a folder is
    // replaced and not entered; -f overwrites, and -- ends the options.
    if (error)
        elevate({linkProgram, "-sfT", "--", executable.string(), seams_.destination.string()});
    detectInstallation();
}

bool CommandLineToolModel::isOurLink() const {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(seams_.destination, error)))
        return false;
    std::optional<fs::path> executable = seams_.bundledExecutable ? seams_.bundledExecutable() : std::nullopt;
    fs::path destination = fs::read_symlink(seams_.destination, error);
    if (error)
        return false;
    if (executable && destination == *executable)
        return true;
    // A dangling link cannot be resolved and counts as not ours from here on.
    fs::path resolved = fs::canonical(seams_.destination, error);
    if (error)
        return false;
    // Catches the same file reached by a different path, for example through a linked folder.
    if (executable && fs::equivalent(resolved, *executable, error))
        return true;
    // A link to another copy of this program, such as one that an older version put there.
    return (resolved.filename() == "TarvoCLI" || resolved.filename() == "tarvo") &&
           ::access(resolved.c_str(), X_OK) == 0;
}

void CommandLineToolModel::uninstall() {
    notice_.reset();
    std::error_code error;
    if (fs::symlink_status(seams_.destination, error).type() == fs::file_type::not_found) {
        detectInstallation();
        return;
    }
    if (!isOurLink()) {
        notice_ =
            seams_.destination.string() + " is not a link to the command line tool, so it was left alone.";
        detectInstallation();
        return;
    }
    // Removes the link itself, never its target.
    fs::remove(seams_.destination, error);
    if (error)
        elevate({removeProgram, "--", seams_.destination.string()});
    detectInstallation();
}

// The notice has to be set before the caller detects the installation again, because that is what
// announces it.
void CommandLineToolModel::elevate(const std::vector<std::string>& argv) {
    if (seams_.runPrivileged && seams_.runPrivileged(argv))
        return;
    std::string command = "sudo";
    // Quoted word by word so that a path with spaces stays one argument when pasted into a shell.
    for (const std::string& word : argv)
        command += " " + shellQuoted(word);
    notice_ = "Administrator rights are needed. Run this command in a terminal: " + command;
}

} // namespace tarvo
