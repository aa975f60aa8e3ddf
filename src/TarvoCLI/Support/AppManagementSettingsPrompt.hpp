#pragma once

// The offer made after building a disk image failed because the system did not permit the
// operation: the App Management privacy setting decides whether a tool may change other apps.

#include <string>

namespace tarvo {

class Terminal;

namespace AppManagementSettingsPrompt {

/// The deep link of the App Management pane in the system's Privacy & Security settings.
const std::string& settingsAddress();

/// Asks whether to open the App Management settings (yes preselected). This system has no such
/// settings pane, so "yes" prints where the setting lives instead of opening anything; so does a
/// terminal that cannot answer, without a question. Never fails; the end of the input counts as
/// "no".
void offerToOpen(Terminal& terminal);

} // namespace AppManagementSettingsPrompt
} // namespace tarvo
