/*
 * Turns the words of a command line into one command run and an exit status. runCommandLine builds
 * the tree, parses, and then works through the cases in a fixed order: parse failures,
 * misspellings the parser accepts, `tarvo help`, groups without a subcommand, and last the command
 * itself. Usage errors go to the error stream with the usage of the node the parse reached, while
 * help and version go to the output stream. The notices for waiting on settings or the keychain
 * are installed just before the command runs and cleared when the run ends. Tarvo::main passes the
 * resulting status through the output check.
 */
#include "TarvoCLI/Commands/Tarvo.hpp"

#include "BuildConfig.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "Platform/SecretStore.hpp"
#include "TarvoCLI/Commands/Apps/AppsCommand.hpp"
#include "TarvoCLI/Commands/CommandTree.hpp"
#include "TarvoCLI/Commands/Config/ConfigCommand.hpp"
#include "TarvoCLI/Commands/CreateDMGCommand.hpp"
#include "TarvoCLI/Commands/Export/ExportCommand.hpp"
#include "TarvoCLI/Commands/HelpFormatter.hpp"
#include "TarvoCLI/Commands/InstallCommand.hpp"
#include "TarvoCLI/Commands/Licenses/LicensesCommand.hpp"
#include "TarvoCLI/Commands/LoginCommand.hpp"
#include "TarvoCLI/Commands/LogoutCommand.hpp"
#include "TarvoCLI/Commands/PostArchiveCommand.hpp"
#include "TarvoCLI/Commands/Products/ProductsCommand.hpp"
#include "TarvoCLI/Commands/RegisterCommand.hpp"
#include "TarvoCLI/Commands/Release/ReleaseCommand.hpp"
#include "TarvoCLI/Commands/Releases/ReleasesCommand.hpp"
#include "TarvoCLI/Commands/Setup/SetupCommand.hpp"
#include "TarvoCLI/Commands/SignCommand.hpp"
#include "TarvoCLI/Commands/StatusCommand.hpp"
#include "TarvoCLI/Commands/UninstallCommand.hpp"
#include "TarvoCLI/Commands/UsageError.hpp"
#include "TarvoCLI/Commands/VerifyCommand.hpp"
#include "TarvoCLI/Commands/WhoamiCommand.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/OutputCheck.hpp"
#include "TarvoCLI/Support/ProgressStep.hpp"
#include "TarvoCLI/Support/SecretArguments.hpp"
#include "TarvoCLI/Support/TerminalText.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"

#include <new>
#include <ostream>

namespace tarvo {

namespace {

// The closing text of the root's help. No separator is added before "command-line/", so the slash
// between the two has to come from helpURL().
std::string discussion() {
    return "Distribute macOS apps with ease. Sign, notarize, and publish releases.\n"
           "\n"
           "Quick Start:\n"
           "  tarvo login                          Sign in to your account\n"
           "  tarvo setup MyApp.app                Set up a new app\n"
           "  tarvo release MyApp.app              Release an app (sign, notarize, upload)\n"
           "  tarvo status                         Check CLI setup and auth status\n"
           "\n"
           "Release from Xcode project:\n"
           "  tarvo release --scheme MyApp         Build and release from current directory\n"
           "  tarvo release /path/to/App.xcodeproj --scheme MyApp\n"
           "\n"
           "Manage apps and releases:\n"
           "  tarvo apps list                      List all apps\n"
           "  tarvo releases list -b com.example.App\n"
           "  tarvo releases update <id> -b com.example.App --published true\n"
           "\n"
           "Manage licensing products:\n"
           "  tarvo products list -b com.example.App\n"
           "  tarvo products create -b com.example.App --name \"Pro License\"\n"
           "\n"
           "Configure per-app settings:\n"
           "  tarvo config show -b com.example.App\n"
           "  tarvo config set release keychain-profile \"profile\" -b com.example.App\n"
           "\n"
           "Learn More:\n"
           "  " +
           ServiceURL::helpURL().text() + "command-line/";
}

// Groups register themselves and their subcommands through their own add; single commands are hung
// on the root here with a name, a summary and, for some, a longer discussion. A new top-level
// command has to be added here to be found by the parser and by `tarvo help`.
void buildTree(CommandTree& tree) {
    auto& root = tree.root();
    AppsCommand::add(tree);
    ConfigCommand::add(tree);
    tree.add<CreateDMGCommand>(root, "create-dmg", "Create a DMG disk image from an app bundle (no upload)");
    ExportCommand::add(tree);
    tree.add<InstallCommand>(root, "install", "Install CLI to /usr/local/bin/tarvo");
    tree.add<LoginCommand>(root, "login", "Login to your account");
    tree.add<LogoutCommand>(root, "logout", "Logout from your account");
    tree.add<PostArchiveCommand>(root, "post-archive", "Xcode archive post-action",
                                 PostArchiveCommand::discussion());
    LicensesCommand::add(tree);
    ProductsCommand::add(tree);
    tree.add<RegisterCommand>(root, "register", "Create a new account");
    tree.add<ReleaseCommand>(root, "release", ReleaseOptions::abstract(), ReleaseOptions::discussion());
    ReleasesCommand::add(tree);
    tree.add<SetupCommand>(root, "setup", "Set up a new app for distribution", SetupCommand::discussion());
    tree.add<SignCommand>(root, "sign", "Sign an app archive with your Ed25519 private key");
    tree.add<StatusCommand>(root, "status", "Show CLI setup status");
    tree.add<UninstallCommand>(root, "uninstall", "Remove CLI from /usr/local/bin/tarvo");
    tree.add<VerifyCommand>(root, "verify", "Verify the Ed25519 signature of a file.",
                            VerifyCommand::discussion());
    tree.add<WhoamiCommand>(root, "whoami", "Show current logged-in user");
}

// The pointers borrow the text of `arguments`, which must outlive the result and stay unchanged.
// Slot 0 holds the program name because CLI11 skips it: {"apps", "list"} becomes {"tarvo", "apps",
// "list"}, a count of 3. There is no closing null pointer, so the size must travel with the data.
std::vector<const char*> argumentVector(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {"tarvo"};
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    return argv;
}

int runCommandLine(const std::vector<std::string>& arguments, CommandEnvironment& environment) {
    // Help fits the terminal it is read on; in a file or a pipe it keeps to 80 columns.
    const auto& streams = environment.streams;
    CommandTree tree("tarvo", "A utility for publishing Mac apps with Tarvo.",
                     streams.outputIsTerminal ? terminalColumns(streams.outputDescriptor)
                                              : HelpFormatter::defaultWidth);
    auto& root = tree.root();
    root.set_version_flag("--version", std::string(build::version), "Show the version.");
    // A CLI11 subcommand takes over its parent's help flag when it is created, so this has to come
    // before buildTree.
    root.set_help_flag("-h,--help", "Show help information.");
    buildTree(tree);
    // `tarvo help [command...]` asks for the help of the named command, like its --help.
    auto* help = &tree.addGroup(root, "help", "Show subcommand help information.");
    // Makes CLI11 leave the words after `help` unparsed: `tarvo help releases list` keeps
    // "releases" and "list" in remaining() for the walk below, where they would otherwise be
    // refused as extra arguments.
    help->prefix_command();
    // Set after the subcommands exist: CLI11 hands a footer on to subcommands created later, and
    // this text belongs to the root's help.
    root.footer(discussion());

    auto& out = *environment.streams.output;
    auto& err = *environment.streams.error;
    auto argv = argumentVector(arguments);
    try {
        // CLI11 also throws for help and version requests, and those types derive from ParseError.
        // Their handlers must stay ahead of the general one, or `tarvo --version` would end as a
        // usage error with status 64.
        root.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        // CLI11 passes help() on to the subcommand that was parsed, so `tarvo release --help`
        // prints the help of release and not of the root.
        out << root.help() << std::flush;
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << root.help("", CLI::AppFormatMode::All) << std::flush;
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << build::version << '\n' << std::flush;
        return 0;
    } catch (const CLI::ParseError& failure) {
        auto* node = tree.chosenNode();
        // The word after a mistyped option is its value, taken by the parser for an argument.
        if (auto dashed = UsageError::typographicDash(arguments)) {
            err << UsageError::report(*dashed, *node) << std::flush;
            return Tarvo::usageErrorStatus;
        }
        // A refused value may be a secret given in the wrong place; the message never shows one.
        err << UsageError::report(
                   SecretArguments::redacted(UsageError::message(failure, *node, arguments), arguments),
                   *node)
            << std::flush;
        return Tarvo::usageErrorStatus;
    }

    auto* node = tree.chosenNode();
    // A parse can succeed with such a word in it: `tarvo verify –file x y` fills all three
    // arguments, with "–file" as the path. The check is repeated here so that the command does not
    // run on it.
    if (auto dashed = UsageError::typographicDash(arguments)) {
        err << UsageError::report(*dashed, *node) << std::flush;
        return Tarvo::usageErrorStatus;
    }
    // Needs the chosen node, since only its options tell whether a short name takes a value.
    if (auto joined = UsageError::joinedShortValue(arguments, *node)) {
        err << UsageError::report(*joined, *node) << std::flush;
        return Tarvo::usageErrorStatus;
    }
    if (node == help) {
        // Walks down from the root, one name at a time: "releases", "list" steps to the group and
        // then to its command. Without names the loop is skipped and the root's own help is
        // printed.
        node = &root;
        const auto names = help->remaining();
        for (std::size_t index = 0; index < names.size(); ++index) {
            const std::string& name = names[index];
            // `help` takes command names only; an option there may carry a secret as its value.
            if (name.size() > 1 && name.front() == '-') {
                // Begins at the option, so the command names already resolved are not called
                // unexpected. `tarvo help sign --token x` reports "--token" alone: the word after
                // it is dropped as its value.
                const std::vector<std::string> rest(names.begin() + static_cast<std::ptrdiff_t>(index),
                                                    names.end());
                err << UsageError::report(UsageError::unexpected(rest), *help) << std::flush;
                return Tarvo::usageErrorStatus;
            }
            CLI::App* next = nullptr;
            try {
                // get_subcommand throws for a name it does not know, which leaves `next` null. The
                // error then lists the commands of the node reached so far: for `tarvo help apps
                // lst` those of apps, not of the root.
                next = node->get_subcommand(name);
            } catch (const CLI::OptionNotFound&) {
            }
            if (next == nullptr) {
                err << UsageError::report(UsageError::unknownCommand(name, *node), *node) << std::flush;
                return Tarvo::usageErrorStatus;
            }
            node = next;
            if (node == help)
                break; // `tarvo help help`: the help command's own help
        }
        out << CommandTree::helpText(node) << std::flush;
        return 0;
    }
    auto* command = tree.commandAt(node);
    if (command == nullptr) {
        // A group (or the root) without a subcommand asks for its help.
        out << CommandTree::helpText(node) << std::flush;
        return 0;
    }
    // Comes after the help branches, so only a real command run prints the warning, and it goes to
    // the error stream to keep the command's output unmixed.
    if (auto ignored = ServiceURL::ignoredServerURL()) {
        // The log alone would leave a user wondering why requests go to the default service.
        err << "Warning: The serverURL setting \"" << sanitizeForTerminal(*ignored)
            << "\" is not used: the service is reached over https only (or http to this computer). Using "
            << ServiceURL::defaultServerURL().text() << ".\n"
            << std::flush;
    }
    // A change of the settings that waits behind another program says so: nothing else would
    // tell a user why the command stands still.
    PreferencesSuite::setLockWaitNotice([&err](bool waiting) {
        // A spinner may turn on the terminal's last row: the notice goes above it.
        if (waiting)
            ProgressStep::interject(err, PreferencesSuite::lockWaitText);
    });
    // So does a keychain that does not answer (a stopped keyring daemon, a prompt on another
    // screen).
    setKeychainWaitNotice([&err](bool waiting) {
        // Only the start of a wait is written; a call with false prints nothing.
        if (waiting)
            err << keychainWaitText << '\n' << std::flush;
    });
    // The notices refer to this run's error stream but are kept outside this function. The
    // destructor clears both on each way out, by return or by exception, so none is left pointing
    // at a stream that may be gone.
    struct EndNotice {
        ~EndNotice() {
            PreferencesSuite::setLockWaitNotice({});
            setKeychainWaitNotice({});
        }
    } endNotice;
    try {
        return command->run(environment);
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, and written from a fixed text, so
        // reporting it builds no string.
        err << "Error: There was not enough memory to finish the command.\n" << std::flush;
        return 1;
    } catch (const std::exception& failure) {
        err << "Error: " << sanitizeForTerminal(failure.what(), true) << '\n' << std::flush;
        return 1;
    }
}

} // namespace

// The command line runs as an argument of finish, so it is over before the check begins. Its
// status goes in, and what finish returns is the exit status.
int Tarvo::main(const std::vector<std::string>& arguments, CommandEnvironment& environment) {
    // Every road out of a run, help and usage errors included, ends with the check of its output.
    return OutputCheck::finish(environment.streams, runCommandLine(arguments, environment));
}

} // namespace tarvo
