/*
 * Compresses files on worker threads and gives each one back as a single raw deflate stream, in
 * the order the files were added. addFile cuts files into pieces and groups the pieces into tasks,
 * start launches the workers, and work takes tasks in sequence and fills in their pieces. A single
 * reader then drains the pieces through read, which frees them and lets the workers advance. The
 * lists of files, pieces and tasks keep their size once start has run; the mutex guards the
 * counters, the done flags and the first failure, which ends the run for workers and reader alike.
 */
#include "TarvoCore/Services/ZipCompressionPool.hpp"

#include "Platform/InterruptCleanup.hpp"

#include "TarvoCore/Services/ZipArchive.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace tarvo::ZipArchive {
namespace fs = std::filesystem;

namespace {

// zlib's own default, as `zip` uses.
constexpr int compressionLevel = 6;
// The deflate window: all a piece's matches can reach back.
constexpr std::size_t dictionarySize = 32 * 1024;
// Tasks a worker may be ahead of the writer.
constexpr std::size_t tasksPerWorker = 4;
// Small files batched into one task: enough to outweigh handing the task over.
constexpr std::size_t piecesPerBatch = 64;

class FileDescriptor {
public:
    // O_NOFOLLOW makes the open fail if the path's last component is a symbolic link, for instance
    // one put there after the file was examined.
    explicit FileDescriptor(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {
        if (fd_ < 0)
            throw fs::filesystem_error("open", path, std::error_code(errno, std::generic_category()));
    }
    ~FileDescriptor() { ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    /// Exactly `size` bytes at `offset`.
    void readAt(unsigned char* into, std::size_t size, std::uint64_t offset, const fs::path& path) const {
        // pread may return less than asked. With 100 bytes wanted and 60 delivered, the next round
        // asks for 40 at an offset 60 further on.
        while (size > 0) {
            const ssize_t got = ::pread(fd_, into, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw fs::filesystem_error("read", path, std::error_code(errno, std::generic_category()));
            // The end came before the expected size, so the file is shorter than when it was
            // added.
            if (got == 0)
                throw ZipArchiveError(fmt::format("The file {} changed while it was zipped", path.string()));
            into += got;
            size -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
    }

private:
    int fd_;
};

} // namespace

/// One raw deflate stream per thread, reset for every piece.
class Deflater {
public:
    Deflater() {
        // Negative window bits select raw deflate without zlib's header and trailer. ZIP entries
        // need that form, and it lets the pieces be joined end to end.
        if (deflateInit2(&stream_, compressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    /// Deflates `input` after priming the window with `dictionary`. The last piece of a file
    /// ends the stream; any other ends on a byte boundary with the stream still open.
    void deflate(const unsigned char* dictionary, std::size_t dictionaryLength, const unsigned char* input,
                 std::size_t length, bool last, std::vector<unsigned char>& out) {
        if (deflateReset(&stream_) != Z_OK)
            throw ZipArchiveError("The compressor could not be reset");
        // The dictionary is the text just before this piece. An unpacker has already produced it
        // when it gets here, so matches may point back into it although the pieces were compressed
        // separately. It must be set after the reset and before any input.
        if (dictionaryLength > 0 &&
            deflateSetDictionary(&stream_, dictionary, static_cast<uInt>(dictionaryLength)) != Z_OK)
            throw ZipArchiveError("The compressor could not take its dictionary");
        stream_.next_in = const_cast<unsigned char*>(input);
        stream_.avail_in = static_cast<uInt>(length);
        // deflateBound reckons with a single finishing call; the extra bytes leave room for the
        // flush marker. Should it still fall short, the loop doubles the buffer.
        out.resize(deflateBound(&stream_, static_cast<uLong>(length)) + 16);
        std::size_t produced = 0;
        for (;;) {
            // Set anew in each round, as growing the buffer may have moved it.
            stream_.next_out = out.data() + produced;
            stream_.avail_out = static_cast<uInt>(out.size() - produced);
            const int result = ::deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
            produced = out.size() - stream_.avail_out;
            if (result == Z_STREAM_ERROR)
                throw ZipArchiveError("The compressor failed");
            // A sync flush is complete only when the input is used up and output space remains; a
            // full buffer may mean that more is pending. The last piece must reach Z_STREAM_END
            // instead.
            const bool finished =
                last ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out > 0;
            if (finished)
                break;
            out.resize(out.size() * 2);
        }
        out.resize(produced);
        // Finished pieces wait in memory for the reader, so the unused room is given back.
        out.shrink_to_fit();
    }

private:
    z_stream stream_{};
};

// Zero workers or a zero chunk size count as 1. The window follows from the workers: 8 of them
// give 32 tasks.
CompressionPool::CompressionPool(unsigned workers, std::size_t chunkSize)
    : workerCount_(std::max(1u, workers)), chunkSize_(std::max<std::size_t>(chunkSize, 1)),
      window_(workerCount_ * tasksPerWorker) {}

// The flag is set under the mutex so that a worker about to sleep can't miss it. A worker in the
// middle of a task finishes it first, and joining keeps the members alive until then.
CompressionPool::~CompressionPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workAvailable_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

// Returns the number that read and crc expect. With a chunk size of 100, a file of 250 becomes
// three tasks of 100, 100 and 50, while files of 30, 40 and 50 give one batch of 70 and a new one
// for the 50. Takes no lock, so it must not be called after start.
std::size_t CompressionPool::addFile(const fs::path& path, std::uint64_t size) {
    const std::size_t file = files_.size();
    files_.push_back(File{path, size, pieces_.size(), 0});
    const auto addPiece = [&](std::uint64_t offset, std::size_t length) {
        // Belongs to the newest task, which must therefore be pushed first. An empty file still
        // gets one piece of length 0, marked as last, so that its stream is ended.
        pieces_.push_back(Piece{file, offset, length, offset + length == size, tasks_.size() - 1, {}});
        tasks_.back().pieceCount += 1;
        tasks_.back().bytes += length;
        files_[file].pieceCount += 1;
    };
    if (size <= chunkSize_) {
        const auto length = static_cast<std::size_t>(size);
        // Only the newest task can be joined, which keeps a task's pieces consecutive. Tasks of
        // large files are marked as no batch, so small files never join them.
        const bool joins = !tasks_.empty() && tasks_.back().batch &&
                           tasks_.back().bytes + length <= chunkSize_ &&
                           tasks_.back().pieceCount < piecesPerBatch;
        if (!joins)
            tasks_.push_back(Task{pieces_.size(), 0, 0, true});
        addPiece(0, length);
        return file;
    }
    for (std::uint64_t offset = 0; offset < size; offset += chunkSize_) {
        tasks_.push_back(Task{pieces_.size(), 0, 0, false});
        addPiece(offset, static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize_, size - offset)));
    }
    return file;
}

void CompressionPool::start() {
    // No more threads than tasks, but at least one; with no tasks at all it returns at once.
    const unsigned count = std::min<std::size_t>(workerCount_, std::max<std::size_t>(tasks_.size(), 1));
    for (unsigned i = 0; i < count; ++i)
        threads_.emplace_back([this] { work(); });
}

void CompressionPool::work() {
    Deflater deflater;
    std::vector<unsigned char> buffer;
    for (;;) {
        std::size_t task = 0;
        {
            std::unique_lock lock(mutex_);
            // Bounds the compressed data held in memory. With a window of 8 and 3 tasks released,
            // task 10 may start but task 11 waits. The task the reader needs next is always inside
            // the window, so the two sides can't block each other.
            workAvailable_.wait(lock, [&] {
                return stopping_ || failure_ || nextTask_ >= tasks_.size() ||
                       nextTask_ < releasedTasks_ + window_;
            });
            if (stopping_ || failure_ || nextTask_ >= tasks_.size())
                return;
            task = nextTask_++;
        }
        try {
            runTask(task, deflater, buffer);
        } catch (...) {
            std::lock_guard lock(mutex_);
            // The first failure is kept and later ones are dropped.
            if (!failure_)
                failure_ = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex even though the pieces were filled without it: a reader that
            // sees the flag under the same mutex also sees the finished data.
            tasks_[task].done = true;
        }
        taskDone_.notify_all();
        // Wakes the waiting workers too, so that they notice a failure or the end of the tasks.
        workAvailable_.notify_all();
    }
}

// Runs without the lock, since a task is handed to one worker only and the reader leaves its
// pieces alone until it is done.
void CompressionPool::runTask(std::size_t task, Deflater& deflater, std::vector<unsigned char>& buffer) {
    const Task& work = tasks_[task];
    for (std::size_t p = work.firstPiece; p < work.firstPiece + work.pieceCount; ++p) {
        // Asked to end: the archive is given up, through the pool's failure, between two pieces.
        interruptCleanup::throwIfInterrupted();
        Piece& piece = pieces_[p];
        const File& file = files_[piece.file];
        // Up to 32768 bytes before the piece are read along with it: a piece at 1048576 is read
        // from 1015808, and one at offset 0 has no dictionary.
        const std::size_t dictionary =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.offset, dictionarySize));
        buffer.resize(dictionary + piece.length);
        // The file is open only for this statement, so each worker holds at most one descriptor
        // here.
        FileDescriptor(file.path).readAt(buffer.data(), buffer.size(), piece.offset - dictionary, file.path);
        // Covers the piece's own bytes without the dictionary, which the preceding piece has
        // already counted.
        piece.crc =
            static_cast<std::uint32_t>(crc32(0, buffer.data() + dictionary, static_cast<uInt>(piece.length)));
        deflater.deflate(buffer.data(), dictionary, buffer.data() + dictionary, piece.length, piece.last,
                         piece.deflated);
    }
}

// Swapping with an empty vector gives the memory back, where clear would keep it. Tasks are
// released in order, so the task's number plus one is the count released.
void CompressionPool::releaseTask(std::size_t task) {
    const Task& done = tasks_[task];
    for (std::size_t p = done.firstPiece; p < done.firstPiece + done.pieceCount; ++p)
        std::vector<unsigned char>().swap(pieces_[p].deflated);
    {
        std::lock_guard lock(mutex_);
        releasedTasks_ = task + 1;
    }
    workAvailable_.notify_all();
}

std::size_t CompressionPool::read(std::size_t fileNumber, void* out, std::size_t size) {
    File& file = files_.at(fileNumber);
    const std::size_t end = file.firstPiece + file.pieceCount;
    // The position is shared by all files and only moves forward. Being equal to the end is
    // allowed, so the closing call on a file can return 0.
    if (readPiece_ < file.firstPiece || readPiece_ > end)
        throw ZipArchiveError("The ZIP writer read its files out of order");
    auto* into = static_cast<unsigned char*>(out);
    std::size_t copied = 0;
    while (copied < size && readPiece_ < end) {
        Piece& piece = pieces_[readPiece_];
        {
            std::unique_lock lock(mutex_);
            // A failure in any task ends the wait, even if this piece is done or will never be.
            taskDone_.wait(lock, [&] { return tasks_[piece.task].done || failure_; });
            if (failure_)
                std::rethrow_exception(failure_);
        }
        const std::size_t n = std::min(size - copied, piece.deflated.size() - readOffset_);
        std::memcpy(into + copied, piece.deflated.data() + readOffset_, n);
        copied += n;
        readOffset_ += n;
        if (readOffset_ == piece.deflated.size()) {
            // crc32_combine needs the length of the second part before compression, hence
            // piece.length and not the deflated size.
            file.crc = static_cast<std::uint32_t>(
                crc32_combine(file.crc, piece.crc, static_cast<z_off_t>(piece.length)));
            readOffset_ = 0;
            const Task& task = tasks_[piece.task];
            // A batch can span several files, so it is released only after its last piece, not at
            // the end of each file.
            if (++readPiece_ == task.firstPiece + task.pieceCount)
                releaseTask(piece.task);
        }
    }
    return copied;
}

// Covers the pieces drained so far, so it is the file's full CRC only after read has consumed the
// last one.
std::uint32_t CompressionPool::crc(std::size_t file) const { return files_.at(file).crc; }

std::exception_ptr CompressionPool::failure() const {
    // Locked because workers may still be running and recording a failure.
    std::lock_guard lock(mutex_);
    return failure_;
}

} // namespace tarvo::ZipArchive
