/*
 * Writes a folder tree into a new ZIP archive through libzip, with the data of non-empty regular
 * files deflated by a CompressionPool. The work has two phases: Writer::add registers each entry
 * and queues file data with the pool, and then zip_close pulls that data through
 * DeflatedSource::callback while the pool's threads compress. Links and empty files skip the pool
 * and come from memory buffers. Adding must be over before the pool starts, and the entries must
 * be read in the order they were added. The pool and the writer must outlive the libzip handle,
 * which keeps plain pointers into them.
 */
#include "Platform/MergedNames.hpp"
#include "TarvoCore/Services/ZipArchive.hpp"
#include "TarvoCore/Services/ZipArchiveHandle.hpp"
#include "TarvoCore/Services/ZipCompressionPool.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::ZipArchive {
namespace fs = std::filesystem;
namespace {

// The message is read from the handle's last error, so this must run while the handle is still
// open and before another libzip call on it replaces that error.
[[noreturn]] void fail(const fs::path& archive, zip_t* za) {
    throw ZipArchiveError(
        fmt::format("The ZIP archive {} could not be written: {}", archive.string(), zip_strerror(za)));
}

// Uses lstat so that a symbolic link is described itself; with stat, add would see the link's
// target and never reach its link branch.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        throw fs::filesystem_error("lstat", path, std::error_code(errno, std::generic_category()));
    return info;
}

/// A regular file's data as libzip reads it: deflated by the pool, with the size known up
/// front and the CRC-32 once everything has been read.
class DeflatedSource {
public:
    // The file number is the one CompressionPool::addFile returned, and the size is that of the
    // data before compression.
    DeflatedSource(CompressionPool& pool, std::size_t file, std::uint64_t size)
        : pool_(pool), file_(file), size_(size) {
        zip_error_init(&error_);
    }
    ~DeflatedSource() { zip_error_fini(&error_); }
    DeflatedSource(const DeflatedSource&) = delete;
    DeflatedSource& operator=(const DeflatedSource&) = delete;

    // The state pointer is the object given to zip_source_function. Opening, closing and freeing
    // have nothing to do here because Writer::sources_ owns the object, not libzip.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<DeflatedSource*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_READ:
            return self->read(data, length);
        case ZIP_SOURCE_STAT:
            return self->stat(data, length);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error_, data, length);
        case ZIP_SOURCE_SUPPORTS:
            // Announces reading without seeking. That suits the pool, which frees compressed data
            // once it has been read and could not go back to it.
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    zip_int64_t read(void* data, zip_uint64_t length) {
        try {
            const std::size_t got = pool_.read(file_, data, static_cast<std::size_t>(length));
            // Zero bytes mean that the file's last piece has been consumed. Only then does the
            // pool's CRC cover the whole file, so stat holds it back until this flag is set.
            finished_ = got == 0;
            return static_cast<zip_int64_t>(got);
        } catch (...) {
            // The pool keeps the failure; the writer reports it once libzip gives up.
            zip_error_set(&error_, ZIP_ER_READ, EIO);
            return -1;
        }
    }

    zip_int64_t stat(void* data, zip_uint64_t length) {
        // Checks that libzip's buffer can hold a zip_stat_t; if not, it records the error and
        // gives null.
        auto* info = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (!info)
            return -1;
        zip_stat_init(info);
        // Declaring the deflate method is what tells libzip that the bytes are compressed already.
        // The size is the uncompressed one; the compressed size is left unset because it isn't
        // known yet.
        info->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        info->size = size_;
        info->comp_method = ZIP_CM_DEFLATE;
        info->encryption_method = ZIP_EM_NONE;
        if (finished_) {
            info->valid |= ZIP_STAT_CRC;
            info->crc = pool_.crc(file_);
        }
        return sizeof(zip_stat_t);
    }

    CompressionPool& pool_;
    std::size_t file_;
    std::uint64_t size_;
    bool finished_ = false;
    zip_error_t error_;
};

// Registers entries on a handle it borrows. Nothing is read from the queued files here; that waits
// until the archive is closed.
class Writer {
public:
    Writer(zip_t* za, const fs::path& archive, CompressionPool& pool)
        : za_(za), archive_(archive), pool_(pool) {}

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
            // readlink adds no terminator and returns the byte count, so the spare room is cut
            // off: a 5-byte target gets a 6-byte buffer and is trimmed back to 5.
            target.resize(static_cast<std::size_t>(length));
            index = addBuffer(name, target);
            if (index >= 0 &&
                zip_set_file_compression(za_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) < 0)
                fail(archive_, za_);
        } else if (S_ISREG(info.st_mode) && info.st_size == 0) {
            // Stored, as deflating nothing would only add bytes.
            index = addBuffer(name, "");
            if (index >= 0 &&
                zip_set_file_compression(za_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) < 0)
                fail(archive_, za_);
        } else if (S_ISREG(info.st_mode)) {
            // The data arrives already deflated from the pool; libzip copies it as it is.
            sources_.push_back(std::make_unique<DeflatedSource>(
                pool_, pool_.addFile(path, static_cast<std::uint64_t>(info.st_size)),
                static_cast<std::uint64_t>(info.st_size)));
            // libzip gets a bare pointer. Holding each source through a unique_ptr keeps that
            // address valid when the vector grows.
            zip_source_t* source = zip_source_function(za_, DeflatedSource::callback, sources_.back().get());
            if (!source)
                fail(archive_, za_);
            index = zip_file_add(za_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // zip_file_add takes over the source only on success, so it is still ours to free
                // here.
                zip_source_free(source);
                fail(archive_, za_);
            }
        } else {
            // Leaves before the index check below, so such a file is skipped without an error.
            return; // sockets, devices and pipes have no place in a bundle
        }
        if (index < 0)
            fail(archive_, za_);
        const auto entry = static_cast<zip_uint64_t>(index);
        // The upper 16 bits carry the Unix mode, file type included: mode 0100755 is 0x81ED and
        // becomes 0x81ED0000. The type bits let an unpacker recreate a symbolic link instead of a
        // text file.
        if (zip_file_set_external_attributes(za_, entry, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(info.st_mode & 0xFFFF) << 16) < 0 ||
            zip_file_set_mtime(za_, entry, info.st_mtime, 0) < 0)
            fail(archive_, za_);
    }

private:
    // Adds an entry whose data is held in memory. Failures are thrown, so an index that comes back
    // is valid.
    zip_int64_t addBuffer(const std::string& name, const std::string& data) {
        zip_source_t* source = nullptr;
        if (data.empty()) {
            // Kept apart because malloc(0) may return null, which would look like running out of
            // memory below.
            source = zip_source_buffer(za_, nullptr, 0, 0);
        } else {
            // A copy that libzip frees with the archive.
            void* copy = std::malloc(data.size());
            if (!copy)
                throw std::bad_alloc();
            std::memcpy(copy, data.data(), data.size());
            // The final 1 hands the copy to libzip, which releases it with free; hence malloc
            // rather than new.
            source = zip_source_buffer(za_, copy, data.size(), 1);
            if (!source)
                std::free(copy);
        }
        if (!source)
            fail(archive_, za_);
        const zip_int64_t index = zip_file_add(za_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail(archive_, za_);
        }
        return index;
    }

    zip_t* za_;
    fs::path archive_;
    CompressionPool& pool_;
    // Must stay alive until the archive is closed or discarded, as libzip calls back into these
    // objects.
    std::vector<std::unique_ptr<DeflatedSource>> sources_;
};

} // namespace

// Entry names start with the folder's own name: for source /x/App, the file /x/App/a/b becomes
// App/a/b. The source should not end in a slash, since filename() would then be empty.
void zipFolderKeepingParent(const fs::path& source, const fs::path& archive, const WriteOptions& options) {
    // A Mac would unpack two such names into one: the archive would not hold what it is read as.
    refuseMergedNamesIn(source);
    // Declared before the archive: libzip's sources refer to them until it is closed or dropped.
    CompressionPool pool(options.workers ? options.workers
                                         : std::max(1u, std::thread::hardware_concurrency()),
                         options.chunkSize);
    std::optional<Writer> writer;
    // ZIP_EXCL asks libzip to refuse a path where a file already exists rather than add to it.
    auto za = openArchive(archive, ZIP_CREATE | ZIP_EXCL, "created");

    const std::string parent = source.filename().string();
    writer.emplace(za.get(), archive, pool);
    writer->add(source, parent);
    // Symbolic links are not followed: they go into the archive as links.
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it)
        writer->add(it->path(), parent + "/" + it->path().lexically_relative(source).generic_string());

    // Has to follow the last add: the workers use the pool's lists without a lock on their
    // contents, so those may no longer grow.
    pool.start();
    // zip_close frees the handle when it succeeds, so the owner must let go first or it would be
    // released twice. After a failure the handle still exists and is discarded below.
    zip_t* open = za.release();
    if (zip_close(open) < 0) {
        // Copied before the discard, because the text belongs to the handle.
        const std::string text = zip_strerror(open);
        zip_discard(open);
        // libzip only knows that a read failed. The pool holds the exception that caused it, so
        // that one goes to the caller first.
        if (const auto failure = pool.failure())
            std::rethrow_exception(failure);
        throw ZipArchiveError(
            fmt::format("The ZIP archive {} could not be written: {}", archive.string(), text));
    }
}

} // namespace tarvo::ZipArchive
