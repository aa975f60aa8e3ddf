#include "TarvoCore/Services/ZipArchive.hpp"
#include "TarvoCore/Services/ZipArchiveHandle.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::ZipArchive {
namespace fs = std::filesystem;
namespace {

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

constexpr std::size_t maximumLinkLength = 4096;

[[noreturn]] void refuse(const std::string& name, const char* why) {
    throw ZipArchiveError(
        fmt::format("The ZIP archive has an entry that cannot be unpacked safely ({}): {}", why, name));
}

[[noreturn]] void systemFailure(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

/// The entry's path below the destination: relative, without "..", "" or "." components.
fs::path checkedRelativePath(const std::string& name) {
    if (name.empty() || name.front() == '/')
        refuse(name, "absolute path");
    fs::path relative;
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto end = std::min(name.find('/', start), name.size());
        const std::string component = name.substr(start, end - start);
        if (component == "..")
            refuse(name, "path leaves the folder");
        if (!component.empty() && component != ".")
            relative /= component;
        start = end + 1;
    }
    if (relative.empty())
        refuse(name, "empty path");
    return relative;
}

bool isInside(const fs::path& path, const fs::path& root) {
    const auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

struct Entry {
    zip_uint64_t index;
    std::string name;
    fs::path relative;
    mode_t mode;
};

class Reader {
public:
    Reader(zip_t* za, const fs::path& archive, const fs::path& root)
        : za_(za), archive_(archive), root_(root) {}

    void run() {
        const zip_int64_t count = zip_get_num_entries(za_, 0);
        std::vector<Entry> directories, files, links;
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            const char* rawName = zip_get_name(za_, index, ZIP_FL_ENC_GUESS);
            if (!rawName)
                fail();
            const std::string name = rawName;
            Entry entry{index, name, checkedRelativePath(name), modeOf(index, name)};
            if (S_ISLNK(entry.mode))
                links.push_back(std::move(entry));
            else if (S_ISDIR(entry.mode) || name.back() == '/')
                directories.push_back(std::move(entry));
            else
                files.push_back(std::move(entry));
        }
        // Links come last, after every file is written, so no entry is ever written through
        // one; each is then checked against the finished tree.
        for (const auto& entry : directories)
            fs::create_directories(root_ / entry.relative);
        for (const auto& entry : files)
            extractFile(entry);
        for (const auto& entry : links)
            extractLink(entry);
        for (const auto& entry : links)
            checkLinkStaysInside(entry);
        // Folders get their modes once nothing more is written into them; the owner keeps
        // full access so that the caller can always remove the tree.
        for (auto it = directories.rbegin(); it != directories.rend(); ++it)
            fs::permissions(root_ / it->relative, static_cast<fs::perms>((it->mode & 07777 & ~06000) | 0700));
    }

private:
    [[noreturn]] void fail() const {
        throw ZipArchiveError(
            fmt::format("The ZIP archive {} could not be read: {}", archive_.string(), zip_strerror(za_)));
    }

    mode_t modeOf(zip_uint64_t index, const std::string& name) const {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za_, index, 0, &system, &attributes) < 0)
            fail();
        const mode_t mode = attributes >> 16;
        if (system == ZIP_OPSYS_UNIX && (mode & S_IFMT) != 0)
            return mode;
        return name.back() == '/' ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    }

    void extractFile(const Entry& entry) {
        const fs::path target = root_ / entry.relative;
        fs::create_directories(target.parent_path());
        std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(za_, entry.index, 0));
        if (!in)
            fail();
        // A later entry of the same name replaces the earlier one, never through a link.
        ::unlink(target.c_str());
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              (entry.mode & 0777) | 0600);
        if (fd < 0)
            systemFailure("open", target);
        std::vector<char> buffer(1 << 16);
        for (;;) {
            // Reading to the end checks the CRC-32; a mismatch is reported as a read error.
            const zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
            if (got < 0) {
                const std::string text = zip_file_strerror(in.get());
                ::close(fd);
                throw ZipArchiveError(
                    fmt::format("The ZIP archive {} could not be read: {}", archive_.string(), text));
            }
            if (got == 0)
                break;
            for (zip_int64_t written = 0; written < got;) {
                const ssize_t n =
                    ::write(fd, buffer.data() + written, static_cast<std::size_t>(got - written));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    ::close(fd);
                    systemFailure("write", target);
                }
                written += n;
            }
        }
        if (::fchmod(fd, entry.mode & 0777) != 0 || ::close(fd) != 0)
            systemFailure("close", target);
    }

    void extractLink(const Entry& entry) {
        zip_stat_t info;
        if (zip_stat_index(za_, entry.index, 0, &info) < 0)
            fail();
        if (info.size > maximumLinkLength)
            refuse(entry.name, "link target too long");
        std::string linkTarget(static_cast<std::size_t>(info.size), '\0');
        std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(za_, entry.index, 0));
        if (!in ||
            zip_fread(in.get(), linkTarget.data(), linkTarget.size()) != static_cast<zip_int64_t>(info.size))
            fail();
        const fs::path target(linkTarget);
        const fs::path link = root_ / entry.relative;
        if (linkTarget.empty() || target.is_absolute() ||
            !isInside((link.parent_path() / target).lexically_normal(), root_))
            refuse(entry.name, "link points outside the folder");
        // The folder the link goes into must itself lie inside (earlier links could lead out).
        if (!isInside(fs::weakly_canonical(link.parent_path()), root_))
            refuse(entry.name, "link points outside the folder");
        fs::create_directories(link.parent_path());
        if (::symlink(linkTarget.c_str(), link.c_str()) != 0)
            systemFailure("symlink", link);
    }

    void checkLinkStaysInside(const Entry& entry) const {
        std::error_code error;
        const auto resolved = fs::weakly_canonical(root_ / entry.relative, error);
        if (error || !isInside(resolved, root_))
            refuse(entry.name, "link points outside the folder");
    }

    zip_t* za_;
    fs::path archive_;
    fs::path root_;
};

} // namespace

void unzip(const fs::path& archive, const fs::path& destination) {
    auto za = openArchive(archive, ZIP_RDONLY, "opened");
    Reader(za.get(), archive, fs::canonical(destination)).run();
}

} // namespace tarvo::ZipArchive
