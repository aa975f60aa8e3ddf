/*
 * Classifies what sits at a path by a chain of tests in which the first match decides, so their
 * order matters.
 */
#include "TarvoCLI/Support/InstalledLink.hpp"

#include "TarvoCLI/Support/ShellQuote.hpp"

#include <unistd.h>

#include <system_error>

namespace tarvo::InstalledLink {

Kind at(const std::filesystem::path& target, const std::optional<std::filesystem::path>& executable) {
    std::error_code error;
    // The link itself is examined, not its target, so a broken link is not taken for an absent
    // item.
    auto item = std::filesystem::symlink_status(target, error);
    if (error || !std::filesystem::exists(item))
        return Kind::absent;
    if (!std::filesystem::is_symlink(item))
        return Kind::foreign;
    auto destination = std::filesystem::read_symlink(target, error);
    if (error)
        return Kind::foreign;
    if (!std::filesystem::exists(target, error))
        return Kind::dangling;
    // Compares the link's destination as written: one that reaches the running file by a relative
    // path or a further link falls through to equivalent() and counts as otherCopy.
    if (executable && destination == *executable)
        return Kind::running;
    auto resolved = std::filesystem::canonical(target, error);
    if (error || !std::filesystem::is_regular_file(resolved, error) || ::access(resolved.c_str(), X_OK) != 0)
        return Kind::foreign;
    if (executable && std::filesystem::equivalent(resolved, *executable, error))
        return Kind::otherCopy;
    auto name = resolved.filename();
    return name == "TarvoCLI" || name == "tarvo" ? Kind::otherCopy : Kind::foreign;
}

std::string removalCommand(const std::filesystem::path& target) {
    return "sudo rm " + shellQuoted(target.string());
}

} // namespace tarvo::InstalledLink
