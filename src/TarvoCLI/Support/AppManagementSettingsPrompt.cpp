#include "TarvoCLI/Support/AppManagementSettingsPrompt.hpp"

#include "TarvoCLI/Support/Terminal.hpp"

namespace tarvo::AppManagementSettingsPrompt {

const std::string& settingsAddress() {
    static const std::string address =
        "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AppBundles";
    return address;
}

void offerToOpen(Terminal& terminal) {
    try {
        // A pipe or a CI runner cannot answer, and its input may never end: say where the
        // permission is granted instead of waiting for a yes.
        if (terminal.interactive() &&
            !terminal.confirm("Open System Settings → Privacy & Security → App Management?", true,
                              "App Management permission needed"))
            return;
        // The pane exists only on macOS; pointing at it is all that can be done here.
        terminal.print(TerminalText("The permission is granted on the Mac that builds the disk image, in "
                                    "System Settings → Privacy & Security → App Management (" +
                                    settingsAddress() + ")."));
    } catch (...) {
        // The offer is a courtesy after a failure that has already been reported.
    }
}

} // namespace tarvo::AppManagementSettingsPrompt
