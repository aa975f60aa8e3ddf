/*
 * Passes the path of an Xcode archive on by opening a tarvo: URL. The path comes from the argument
 * or, failing that, from the ARCHIVE_PATH variable, and is encoded into the URL's query. With
 * neither, the command prints an error and its own help and returns 1.
 */
#include "TarvoCLI/Commands/PostArchiveCommand.hpp"

#include "TarvoCLI/Commands/CommandTree.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

std::string PostArchiveCommand::discussion() {
    return "Use this command in your Xcode archive post-actions to release a new version with Tarvo after "
           "archiving completes.\n\nLearn More: " +
           ServiceURL::help::postArchive().text();
}

std::string PostArchiveCommand::handOffUrl(const std::string& archivePath) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "tarvo:///post-archive?archivePath=";
    // Works on bytes, not characters, so a space becomes %20 and a UTF-8 é becomes %C3%A9. The
    // unsigned type matters: a negative char would index outside the hex table after the shift.
    for (unsigned char c : archivePath) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(hex[c >> 4]);
            url.push_back(hex[c & 0x0f]);
        }
    }
    return url;
}

void PostArchiveCommand::configure(CLI::App& app) {
    // Kept because run needs this command's own help text when no path was given.
    app_ = &app;
    app.add_option("archive-path", archivePath_, "Path to the archive");
}

int PostArchiveCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto path = archivePath_;
    if (!path) {
        // Looked up only when the argument is absent, so an explicit path wins over the variable.
        auto variable = environment.variables.find("ARCHIVE_PATH");
        if (variable != environment.variables.end())
            path = variable->second;
    }
    if (!path) {
        terminal.print(
            danger("Neither environment variable `ARCHIVE_PATH` nor argument `archivePath` was provided!"));
        terminal.print("");
        terminal.write(CommandTree::helpText(app_));
        return 1;
    }
    environment.openUrl(handOffUrl(*path));
    return 0;
}

} // namespace tarvo
