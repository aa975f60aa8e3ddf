#pragma once

// What sits at the place of the "tarvo" link that `install` makes and `uninstall` removes, and
// the command that removes whatever it is.

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo::InstalledLink {

enum class Kind {
    absent,    ///< nothing at all
    running,   ///< a link whose destination is the running executable, as `install` makes it
    otherCopy, ///< a link that leads to another copy of this program
    dangling,  ///< a link whose destination is missing
    foreign,   ///< a file, a folder, or a link to something else
};

/// A copy of this program is the running executable's file itself, or an executable file named
/// as this program ships ("TarvoCLI") or as users call it ("tarvo"). Links are followed to the end.
Kind at(const std::filesystem::path& target, const std::optional<std::filesystem::path>& executable);

/// "sudo rm " and the target as one shell word: pasted into a shell it removes exactly that item.
std::string removalCommand(const std::filesystem::path& target);

} // namespace tarvo::InstalledLink
