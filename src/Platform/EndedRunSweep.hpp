#pragma once
// A later run's removal of what the runs of this user that have ended left in their temporary
// folders (see TemporaryDirectory): the folder, the files and attachments their records name.

#include "Platform/TreeRemoval.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvo {

class EndedRunSweep {
public:
    /// Settles a record (see TemporaryDirectory::record()) that an ended run left: true once what
    /// it names is undone. May throw, which counts as false.
    using Handler = std::function<bool(const std::string& text)>;
    /// By the record's kind. The kind "file" needs none: its file is removed.
    using Handlers = std::map<std::string, Handler, std::less<>>;

    struct Report {
        /// The ended runs' folders that hold what the sweep cannot remove, each given here by the
        /// first sweep that finds it so (later ones leave it out): the caller tells the user.
        std::vector<std::filesystem::path> unremovable;
        /// The deadline came first: a later sweep goes on where this one stopped.
        bool timedOut = false;
    };

    /// Removes the temporary folders under `base` of this user's runs that have ended (their lock
    /// is free), with everything in them: first each record is handed to the handler of its kind,
    /// and a record that no handler settles stays, in its folder, for a later run that can. The
    /// items an ended run kept for the user stay, and their folder with them until they are gone.
    /// Folders of running processes, other users' folders, folders of other names and the targets
    /// of links are left alone. Ends at `deadline` (none: when nothing more can go), whatever the
    /// folders hold. Failures are ignored.
    static Report sweep(const std::filesystem::path& base, const Handlers& handlers = {},
                        TreeRemoval::Deadline deadline = 0);
    /// The same under $TMPDIR (/tmp when unset), where this process makes its own folder.
    static Report sweep(const Handlers& handlers = {}, TreeRemoval::Deadline deadline = 0);

    /// At a program's start: a sweep without handlers that takes at most a fraction of a second,
    /// whatever the folders hold (a later start goes on), then one line on standard error for
    /// each folder it could not empty. Never fails.
    static void atStart() noexcept;

    /// The line that tells of such a folder.
    static std::string unremovableNotice(const std::filesystem::path& folder);
};

} // namespace tarvo
