#include "TarvoCore/Services/ZipArchive.hpp"
#include "TarvoCore/Services/ZipArchiveHandle.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::ZipArchive {
namespace fs = std::filesystem;
namespace {

// zlib's own default, as `zip` uses: libzip would otherwise pick the slowest level for little gain.
constexpr zip_uint32_t compressionLevel = 6;

[[noreturn]] void fail(const fs::path& archive, zip_t* za) {
    throw ZipArchiveError(
        fmt::format("The ZIP archive {} could not be written: {}", archive.string(), zip_strerror(za)));
}

struct stat statOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        throw fs::filesystem_error("lstat", path, std::error_code(errno, std::generic_category()));
    return info;
}

class Writer {
public:
    Writer(zip_t* za, const fs::path& archive) : za_(za), archive_(archive) {}

    void add(const fs::path& path, const std::string& name) {
        const auto info = statOf(path);
        zip_int64_t index = -1;
        if (S_ISDIR(info.st_mode)) {
            index = zip_dir_add(za_, (name + "/").c_str(), ZIP_FL_ENC_UTF_8);
        } else if (S_ISLNK(info.st_mode)) {
            // The link's target text is the entry's data, kept in the archive's own buffer.
            std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
            const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
            if (length < 0)
                throw fs::filesystem_error("readlink", path, std::error_code(errno, std::generic_category()));
            target.resize(static_cast<std::size_t>(length));
            index = addBuffer(name, target);
            if (index >= 0 &&
                zip_set_file_compression(za_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) < 0)
                fail(archive_, za_);
        } else if (S_ISREG(info.st_mode)) {
            zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, nullptr);
            if (!source)
                throw ZipArchiveError(fmt::format("The file {} cannot be zipped", path.string()));
            index = zip_file_add(za_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(source);
                fail(archive_, za_);
            }
            if (zip_set_file_compression(za_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                         compressionLevel) < 0)
                fail(archive_, za_);
        } else {
            return; // sockets, devices and pipes have no place in a bundle
        }
        if (index < 0)
            fail(archive_, za_);
        const auto entry = static_cast<zip_uint64_t>(index);
        if (zip_file_set_external_attributes(za_, entry, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(info.st_mode & 0xFFFF) << 16) < 0 ||
            zip_file_set_mtime(za_, entry, info.st_mtime, 0) < 0)
            fail(archive_, za_);
    }

private:
    zip_int64_t addBuffer(const std::string& name, const std::string& data) {
        // A copy that libzip frees with the archive.
        void* copy = std::malloc(data.size() ? data.size() : 1);
        if (!copy)
            throw std::bad_alloc();
        std::memcpy(copy, data.data(), data.size());
        zip_source_t* source = zip_source_buffer(za_, copy, data.size(), 1);
        if (!source) {
            std::free(copy);
            fail(archive_, za_);
        }
        const zip_int64_t index = zip_file_add(za_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail(archive_, za_);
        }
        return index;
    }

    zip_t* za_;
    fs::path archive_;
};

} // namespace

void zipFolderKeepingParent(const fs::path& source, const fs::path& archive, const WriteOptions&) {
    auto za = openArchive(archive, ZIP_CREATE | ZIP_EXCL, "created");

    const std::string parent = source.filename().string();
    Writer writer(za.get(), archive);
    writer.add(source, parent);
    // Symbolic links are not followed: they go into the archive as links.
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it)
        writer.add(it->path(), parent + "/" + it->path().lexically_relative(source).generic_string());

    zip_t* open = za.release();
    if (zip_close(open) < 0) {
        const std::string text = zip_strerror(open);
        zip_discard(open);
        throw ZipArchiveError(
            fmt::format("The ZIP archive {} could not be written: {}", archive.string(), text));
    }
}

} // namespace tarvo::ZipArchive
