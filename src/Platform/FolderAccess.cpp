#include "Platform/FolderAccess.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarvo {

std::optional<std::string> reasonFolderCannotTakeFiles(const std::filesystem::path& folder) {
    // O_TMPFILE leaves no name behind even if the process dies here; where the file system
    // cannot do that, a named file is made and removed at once.
    int descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        ::close(descriptor);
        return std::nullopt;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return std::string(std::strerror(errno));
    std::string probe = (folder / ".tarvo-write-check-XXXXXX").string();
    descriptor = ::mkstemp(probe.data());
    if (descriptor < 0)
        return std::string(std::strerror(errno));
    ::close(descriptor);
    ::unlink(probe.c_str());
    return std::nullopt;
}

} // namespace tarvo
