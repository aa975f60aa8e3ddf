/*
 * Draws the template picture for the default disk-image layout in memory and writes it to one
 * file. The drawing needs a GUI session, so that is ensured first. A failure in any of these steps
 * is printed and returns 1; the output path is printed only once the file is written.
 */
#include "TarvoCLI/Commands/DMGTemplateCommand.hpp"

#include "Platform/AtomicFile.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/GuiSession.hpp"
#include "TarvoCLI/Support/PathArguments.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoDMG/DMGBackgroundTemplate.hpp"
#include "TarvoDMG/DMGConfiguration.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

std::string DMGTemplateCommand::discussion() {
    return "The template marks exactly where Finder places the app icon, the\n"
           "Applications link, and their labels, on the same canvas the DMG\n"
           "ships with. Design over it, export it unscaled, then configure it:\n"
           "  tarvo config set release dmg-background <your-file> -b <bundle-id>";
}

void DMGTemplateCommand::configure(CLI::App& app) {
    app.add_option("-o,--output", output_, "Output path for the template PNG");
}

int DMGTemplateCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    // Without -o this is the default file name held in output_, made absolute, so the path printed
    // at the end is a full one.
    const std::filesystem::path output = absolutePath(output_);
    try {
        // Inside the try, so that a session that cannot be started is reported like a failed
        // drawing or write.
        GuiSession::ensureStarted(environment.variables);
        // No disk-image layout is stored per app: the template shows the one every image uses.
        const std::vector<std::uint8_t> png =
            DMGBackgroundTemplate::create(DMGConfiguration::defaultConfiguration());
        // Written whole or not at all; a folder at the path is refused, never replaced.
        AtomicFile::write(output, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    } catch (const std::exception& error) {
        terminal.print(danger(sanitizeForTerminal(error.what(), true)));
        return 1;
    }
    terminal.print(muted("Output") << ": " << sanitizeForTerminal(output.string()));
    return 0;
}

} // namespace tarvo
