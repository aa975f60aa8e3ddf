#pragma once

#include <filesystem>
#include <string>

namespace tarvo::test {

/// A fresh folder under $TMPDIR, removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tarvo-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

    /// Writes a file below the folder (parents created) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& contents) const;

private:
    std::filesystem::path path_;
};

/// Reads a whole file; throws when it cannot be read.
std::string readFile(const std::filesystem::path& path);

} // namespace tarvo::test
