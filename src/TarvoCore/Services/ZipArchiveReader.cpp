#include "Platform/InterruptCleanup.hpp"
#include "Platform/MergedNames.hpp"
#include "TarvoCore/Services/ZipArchive.hpp"
#include "TarvoCore/Services/ZipDirectory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tarvo::ZipArchive {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t maximumLinkLength = 4096;
// As many links as the system itself follows in one path.
constexpr int maximumLinkHops = 40;

[[noreturn]] void refuse(std::string_view name, const char* why) {
    throw ZipArchiveError(
        fmt::format("The ZIP archive has an entry that cannot be unpacked safely ({}): {}", why, name));
}

[[noreturn]] void systemFailure(const char* what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

/// The entry's path relative to the archive's top, its components joined by "/": without "..",
/// "" or "." components. Nearly every name is that already (a folder's with a "/" after it), and
/// stays a view of itself; the others are rebuilt in `spelled`. Built in one pass, so a name of
/// many components costs its own length.
std::string_view checkedRelative(std::string_view name, std::deque<std::string>& spelled) {
    if (name.empty() || name.front() == '/')
        refuse(name, "absolute path");
    if (name.find('\0') != std::string_view::npos)
        refuse(name, "NUL in the name");
    // Nearly every name is a clean path already: no component begins with "." or is empty but
    // a folder's last one.
    bool plain = name.front() != '.';
    for (std::size_t at = 0; at + 1 < name.size(); ++at)
        plain = plain && !(name[at] == '/' && (name[at + 1] == '/' || name[at + 1] == '.'));
    if (plain)
        return name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    bool clean = true; // no empty or "." component but a folder's last one
    bool anything = false;
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = start;
        while (end < name.size() && name[end] != '/')
            ++end;
        const std::string_view component = name.substr(start, end - start);
        if (component == "..")
            refuse(name, "path leaves the folder");
        if (component.empty() || component == ".")
            clean = clean && component.empty() && end == name.size() && start > 0;
        else
            anything = true;
        start = end + 1;
    }
    if (!anything)
        refuse(name, "empty path");
    if (clean)
        return name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    std::string relative;
    relative.reserve(name.size());
    for (std::size_t start = 0; start <= name.size();) {
        const auto end = std::min(name.find('/', start), name.size());
        const std::string_view component = name.substr(start, end - start);
        if (!component.empty() && component != ".") {
            if (!relative.empty())
                relative += '/';
            relative += component;
        }
        start = end + 1;
    }
    return spelled.emplace_back(std::move(relative));
}

bool isInside(const fs::path& path, const fs::path& root) {
    const auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

/// a + b, or the largest value where the sum would wrap: a sum of sizes that an archive
/// declares must never come out smaller than one of them.
std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

enum class EntryKind { file, folder, link };

struct Entry {
    std::size_t index; // in the directory
    std::string_view name;
    std::string_view relative;
    EntryKind kind;
    mode_t mode;
    std::uint64_t size;
    std::uint64_t compressedSize;
};

constexpr std::uint8_t unixSystem = 3;

} // namespace

struct Reader::Index {
    explicit Index(const fs::path& archive) : directory(archive) { build(); }

    Directory directory;
    const fs::path& path = directory.path();
    std::deque<std::string> spelled;     // relative paths that are not a part of their entry's name
    std::vector<Entry> entries;          // in the archive's order
    std::vector<std::string_view> paths; // the entries' relative paths, in the archive's order
    // The names as a Mac volume holds them: where a path is, and the last entry of each path,
    // which is the one that counts.
    std::optional<VolumeNameTree> names;

    static mode_t modeOf(const DirectoryEntry& entry) {
        const mode_t mode = entry.externalAttributes >> 16;
        if (entry.system == unixSystem && (mode & S_IFMT) != 0)
            return mode;
        return entry.name.back() == '/' ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    }

    void build() {
        const auto& listed = directory.entries();
        entries.reserve(listed.size());
        paths.reserve(listed.size());
        for (std::size_t index = 0; index < listed.size(); ++index) {
            const DirectoryEntry& entry = listed[index];
            const std::string_view relative = checkedRelative(entry.name, spelled);
            const mode_t mode = modeOf(entry);
            const EntryKind kind = S_ISLNK(mode)                                 ? EntryKind::link
                                   : (S_ISDIR(mode) || entry.name.back() == '/') ? EntryKind::folder
                                                                                 : EntryKind::file;
            entries.push_back(
                Entry{index, entry.name, relative, kind, mode, entry.size, entry.compressedSize});
            paths.push_back(relative);
        }
        names.emplace(paths);
        refuseMergingNames();
    }

    /// Refuses two names that differ only in letter case or Unicode composition, in any of their
    /// folders: a Mac volume unpacks them into one, so what a user gets would not be what was
    /// read here.
    void refuseMergingNames() const {
        if (const auto& merged = names->firstMerged())
            throw ZipArchiveError(
                fmt::format("The ZIP archive {} is refused: {}", path.string(), mergedNamesText(*merged)));
    }

    /// Whether `relative` holds any entry.
    bool holdsEntries(std::string_view relative) const { return names->holdsPaths(names->find(relative)); }

    /// The entry of that path; of several, the last in the archive (a later entry of the same
    /// name replaces an earlier one).
    const Entry* entryAt(std::string_view relative) const { return entryOf(names->find(relative)); }
    const Entry* entryOf(std::uint32_t node) const {
        const std::uint32_t index = names->pathAt(node);
        return index == VolumeNameTree::none ? nullptr : &entries[index];
    }

    std::string linkTarget(const Entry& entry) const {
        if (entry.size > maximumLinkLength)
            refuse(entry.name, "link target too long");
        std::string target(static_cast<std::size_t>(entry.size), '\0');
        Directory::Data data(directory, directory.entries()[entry.index]);
        std::size_t filled = 0;
        while (filled < target.size()) {
            const std::size_t got = data.read(target.data() + filled, target.size() - filled);
            if (got == 0)
                break;
            filled += got;
        }
        // Read to the end, so that the CRC-32 and the size are checked.
        char more = 0;
        data.read(&more, 1);
        if (target.empty() || target.front() == '/' || target.find('\0') != std::string::npos)
            refuse(entry.name, "link points outside the folder");
        return target;
    }

    /// The path inside the archive that `relative` names once every link on the way is
    /// followed; links are never resolved through the real file system here. The path is
    /// grown and cut in place, so a deep one costs its length, not its length squared.
    fs::path resolve(const fs::path& relative) const {
        std::deque<std::string> pending;
        for (const auto& part : relative)
            pending.push_back(part.string());
        std::string resolved;
        std::vector<std::size_t> starts;  // where each component of `resolved` begins
        std::vector<std::uint32_t> nodes; // and the name of each in the archive, or none
        const auto dropLast = [&] {
            resolved.resize(starts.back() == 0 ? 0 : starts.back() - 1);
            starts.pop_back();
            nodes.pop_back();
        };
        int hops = 0;
        while (!pending.empty()) {
            std::string part = std::move(pending.front());
            pending.pop_front();
            if (part.empty() || part == "." || part == "/")
                continue;
            if (part == "..") {
                if (starts.empty())
                    refuse(relative.string(), "link points outside the folder");
                dropLast();
                continue;
            }
            if (!resolved.empty())
                resolved += '/';
            starts.push_back(resolved.size());
            resolved += part;
            nodes.push_back(names->child(nodes.empty() ? VolumeNameTree::root : nodes.back(), part));
            const Entry* entry = entryOf(nodes.back());
            if (!entry || entry->kind != EntryKind::link)
                continue;
            if (++hops > maximumLinkHops)
                refuse(relative.string(), "too many links");
            dropLast();
            const fs::path target(linkTarget(*entry));
            std::vector<std::string> parts;
            for (const auto& step : target)
                parts.push_back(step.string());
            pending.insert(pending.begin(), parts.begin(), parts.end());
        }
        return fs::path(resolved);
    }

    /// Writes the entry's data to the new file `target`: never through a link, never more
    /// than the entry declares or than `maximumSize`, the CRC-32 checked. Returns the bytes
    /// written.
    std::uint64_t writeFile(const Entry& entry, const fs::path& target, std::uint64_t maximumSize) const {
        if (entry.size > maximumSize)
            refuse(entry.name, "too large");
        Directory::Data in(directory, directory.entries()[entry.index]);
        // A later entry of the same name replaces the earlier one, never through a link.
        ::unlink(target.c_str());
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              (entry.mode & 0777) | 0600);
        if (fd < 0)
            systemFailure("open", target);
        std::vector<char> buffer(1 << 16);
        std::uint64_t total = 0;
        const auto failWith = [&](auto&& thrower) {
            ::close(fd);
            thrower();
        };
        for (;;) {
            if (interruptCleanup::interruptionPending())
                failWith([] { interruptCleanup::throwIfInterrupted(); });
            // Reading to the end checks the CRC-32; a mismatch is reported as a read error.
            std::size_t got = 0;
            try {
                got = in.read(buffer.data(), buffer.size());
            } catch (...) {
                ::close(fd);
                throw;
            }
            if (got == 0)
                break;
            total += static_cast<std::uint64_t>(got);
            if (total > entry.size)
                failWith([&] { refuse(entry.name, "more data than the entry declares"); });
            for (std::size_t written = 0; written < got;) {
                const ssize_t n = ::write(fd, buffer.data() + written, got - written);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    const int error = errno;
                    failWith([&] {
                        if (error == ENOSPC || error == EDQUOT)
                            throw ZipArchiveError(fmt::format(
                                "The ZIP archive {} could not be unpacked: the disk is full", path.string()));
                        systemFailure("write", target, error);
                    });
                }
                written += static_cast<std::size_t>(n);
            }
        }
        if (::fchmod(fd, entry.mode & 0777) != 0 || ::close(fd) != 0)
            systemFailure("close", target);
        return total;
    }
};

namespace {

/// Unpacks the whole archive. Folders and files come first, while the tree holds no link, so
/// nothing is ever written through one; links follow, each made in a folder that really lies
/// inside, and once all exist every one must resolve, through the real file system, to
/// something inside the destination.
class FullUnpack {
public:
    FullUnpack(const Reader::Index& index, fs::path root) : index_(index), root_(std::move(root)) {}

    void run(std::uint64_t limit) {
        // A path no system call takes is refused before anything is written.
        for (const auto& entry : index_.entries)
            if (root_.native().size() + 1 + entry.relative.size() >= PATH_MAX)
                refuse(entry.name, "name too long");
        checkSpace(limit);
        // The declared sizes fit the limit; what the entries really hold is counted as well,
        // so the files written together never pass it whatever the headers say.
        std::uint64_t left = limit;
        std::vector<const Entry*> folders, files, links;
        for (const auto& entry : index_.entries)
            (entry.kind == EntryKind::link     ? links
             : entry.kind == EntryKind::folder ? folders
                                               : files)
                .push_back(&entry);
        for (const auto* entry : folders)
            fs::create_directories(root_ / entry->relative);
        for (const auto* entry : files) {
            fs::create_directories((root_ / entry->relative).parent_path());
            left -= index_.writeFile(*entry, root_ / entry->relative, std::min(entry->size, left));
        }
        for (const auto* entry : links)
            makeLink(*entry);
        for (const auto* entry : links) {
            std::error_code error;
            const auto resolved = fs::canonical(root_ / entry->relative, error);
            if (error || !isInside(resolved, root_))
                refuse(entry->name, "link points outside the folder");
        }
        // Folders get their modes once nothing more is written into them; the owner keeps
        // full access so that the caller can always remove the tree.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            fs::permissions(root_ / (*it)->relative,
                            static_cast<fs::perms>(((*it)->mode & 07777 & ~06000) | 0700));
    }

private:
    void checkSpace(std::uint64_t limit) const {
        std::uint64_t total = 0;
        for (const auto& entry : index_.entries) {
            total = saturatingSum(total, entry.size);
            if (total > limit)
                throw ZipArchiveError(fmt::format("The ZIP archive {} unpacks to more than {} bytes",
                                                  index_.path.string(), limit));
        }
        struct statvfs disk {};
        if (::statvfs(root_.c_str(), &disk) == 0 &&
            total > static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize)
            throw ZipArchiveError(fmt::format(
                "The ZIP archive {} could not be unpacked: it needs {} bytes and the disk has {} free",
                index_.path.string(), total, static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize));
    }

    /// The link's folder, made where missing; every existing step on the way must really lie
    /// inside (an earlier link may lead anywhere).
    fs::path folderInside(const Entry& entry) const {
        fs::path folder = root_;
        for (const auto& part : fs::path(entry.relative).parent_path()) {
            folder /= part;
            std::error_code error;
            if (!fs::exists(fs::symlink_status(folder, error)))
                fs::create_directory(folder);
            folder = fs::canonical(folder, error);
            if (error || !isInside(folder, root_) || !fs::is_directory(folder))
                refuse(entry.name, "link points outside the folder");
        }
        return folder;
    }

    void makeLink(const Entry& entry) const {
        const std::string target = index_.linkTarget(entry);
        if (!isInside((root_ / fs::path(entry.relative).parent_path() / target).lexically_normal(), root_))
            refuse(entry.name, "link points outside the folder");
        const fs::path link = folderInside(entry) / fs::path(entry.relative).filename();
        if (::symlink(target.c_str(), link.c_str()) != 0)
            systemFailure("symlink", link);
    }

    const Reader::Index& index_;
    fs::path root_;
};

} // namespace

Reader::Reader(const fs::path& archive) : index_(std::make_unique<Index>(archive)) {}

Reader::~Reader() = default;

const fs::path& Reader::path() const { return index_->path; }

std::uint64_t Reader::declaredSize() const {
    std::uint64_t total = 0;
    for (const auto& entry : index_->entries)
        total = saturatingSum(total, entry.size);
    return total;
}

std::vector<std::string> Reader::topLevelNames() const {
    std::set<std::string_view> names;
    for (const auto& entry : index_->entries)
        names.insert(entry.relative.substr(0, entry.relative.find('/')));
    return {names.begin(), names.end()};
}

bool Reader::isFolder(const fs::path& relative) const {
    const std::string resolved = index_->resolve(relative).string();
    const Entry* entry = index_->entryAt(resolved);
    return (entry && entry->kind == EntryKind::folder) || index_->holdsEntries(resolved);
}

std::vector<Reader::FileSizes> Reader::fileSizes() const {
    std::vector<FileSizes> sizes;
    for (const auto& entry : index_->entries)
        if (entry.kind == EntryKind::file)
            sizes.push_back({std::string(entry.name), entry.size, entry.compressedSize});
    return sizes;
}

std::optional<Reader::FileSizes> Reader::fileSizes(const fs::path& relative) const {
    const Entry* entry = index_->entryAt(index_->resolve(relative).string());
    if (!entry || entry->kind != EntryKind::file)
        return std::nullopt;
    return FileSizes{std::string(entry->name), entry->size, entry->compressedSize};
}

bool Reader::extractFile(const fs::path& relative, const fs::path& target, std::uint64_t maximumSize) const {
    const Entry* entry = index_->entryAt(index_->resolve(relative).string());
    if (!entry || entry->kind != EntryKind::file)
        return false;
    index_->writeFile(*entry, target, maximumSize);
    return true;
}

void unzip(const fs::path& archive, const fs::path& destination, std::uint64_t limit) {
    unzip(Reader(archive), destination, limit);
}

void unzip(const Reader& archive, const fs::path& destination, std::uint64_t limit) {
    FullUnpack(archive.index(), fs::canonical(destination)).run(limit);
}

} // namespace tarvo::ZipArchive
