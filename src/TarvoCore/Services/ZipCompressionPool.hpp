#pragma once

// Deflates the files of a ZIP archive on several threads while the archive is written in
// order on the caller's thread. A large file is cut into pieces of a fixed size, each
// deflated on its own with the 32 KiB before it as its dictionary and ended on a byte
// boundary (a sync flush), so that the pieces joined make one deflate stream; the file's
// CRC-32 is combined from the pieces'. Small files are deflated whole, several to a task.
// Only a few tasks per thread are ever ahead of the writer, so memory stays bounded however
// large a file is.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvo::ZipArchive {

class CompressionPool {
public:
    CompressionPool(unsigned workers, std::size_t chunkSize);
    /// Stops the threads; tasks not yet taken are dropped.
    ~CompressionPool();
    CompressionPool(const CompressionPool&) = delete;
    CompressionPool& operator=(const CompressionPool&) = delete;

    /// Queues a regular file of `size` bytes (more than 0); returns its number. Files are
    /// compressed, and must be read, in the order they are added. All files are added before
    /// start().
    std::size_t addFile(const std::filesystem::path& path, std::uint64_t size);
    void start();

    /// Copies up to `size` further deflated bytes of the file into `out` and returns how many
    /// (0 at the file's end), waiting for them as needed. Throws the workers' first failure.
    std::size_t read(std::size_t file, void* out, std::size_t size);
    /// Of a file read to its end.
    std::uint32_t crc(std::size_t file) const;

    /// The first failure of a worker, or null.
    std::exception_ptr failure() const;

private:
    struct Piece {
        std::size_t file;
        std::uint64_t offset;
        std::size_t length;
        bool last;
        std::size_t task;
        std::vector<unsigned char> deflated; // filled by the task's worker
        std::uint32_t crc = 0;
    };
    struct Task {
        std::size_t firstPiece;
        std::size_t pieceCount = 0;
        std::uint64_t bytes = 0;
        bool batch = false; // whole small files, as many as fit
        bool done = false;
    };
    struct File {
        std::filesystem::path path;
        std::uint64_t size;
        std::size_t firstPiece;
        std::size_t pieceCount;
        std::uint32_t crc = 0;
    };

    void work();
    void runTask(std::size_t task, class Deflater& deflater, std::vector<unsigned char>& buffer);
    void releaseTask(std::size_t task);

    unsigned workerCount_;
    std::size_t chunkSize_;
    std::size_t window_;
    std::vector<File> files_;
    std::vector<Piece> pieces_;
    std::vector<Task> tasks_;
    std::vector<std::thread> threads_;

    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable taskDone_;
    std::size_t nextTask_ = 0;      // the next task a worker takes
    std::size_t releasedTasks_ = 0; // tasks before this one are read and freed
    bool stopping_ = false;
    std::exception_ptr failure_;

    // The reader's place; touched by the writing thread only.
    std::size_t readPiece_ = 0;
    std::size_t readOffset_ = 0;
};

} // namespace tarvo::ZipArchive
