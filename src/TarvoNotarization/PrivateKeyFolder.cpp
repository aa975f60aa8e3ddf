/*
 * Keeps a key on disk for as long as one object lives: the constructor creates a folder with a
 * unique name, writeKey() adds the file and the destructor removes both. The tool that reads the
 * key must therefore finish before the object goes.
 */
#include "TarvoNotarization/PrivateKeyFolder.hpp"

#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace tarvo {

namespace {

/// A later run removes what a crashed one left only under the names it knows as secret.
std::string_view secretPrefix(std::string_view prefix) {
    const auto& known = TemporaryDirectory::secretFolderPrefixes;
    if (std::find(known.begin(), known.end(), prefix) == known.end())
        throw std::invalid_argument("Not a secret folder prefix: " + std::string(prefix));
    return prefix;
}

} // namespace

// The prefix is checked before createFolder() runs, so a wrong one leaves nothing on disk.
PrivateKeyFolder::PrivateKeyFolder(std::string_view prefix)
    : path_(TemporaryDirectory::createFolder(std::string(secretPrefix(prefix)) + Uuid::random().toString())) {
}

PrivateKeyFolder::~PrivateKeyFolder() {
    std::error_code ignored;
    // The overload with an error code is needed, as an exception leaving a destructor would end
    // the program.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path PrivateKeyFolder::writeKey(const std::string& fileName,
                                                 std::span<const std::uint8_t> bytes) const {
    const std::filesystem::path name(fileName);
    // "a/key.p8" fails because its last part is just "key.p8"; "." and ".." equal their own last
    // part and need separate tests.
    if (fileName.empty() || name.filename() != name || fileName == "." || fileName == "..")
        throw std::filesystem::filesystem_error("Key file name is not a plain name", name,
                                                std::make_error_code(std::errc::invalid_argument));
    const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return TemporaryDirectory::createPrivateFile(path_.lexically_relative(TemporaryDirectory::path()) / name,
                                                 contents);
}

} // namespace tarvo
