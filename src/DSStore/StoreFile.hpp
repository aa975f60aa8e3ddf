#pragma once

// Loading and replacing a store file on disk.

#include "DSStore/Basics.hpp"

#include <filesystem>

namespace tarvo::dsstore::storefile {

/// The whole file, read with read(2) (a mapping could change under us, or fault when the file
/// shrinks). Fails with StoreError::fileNotFound or StoreError::readFailed.
Bytes load(const std::filesystem::path& path);

/// Replaces the file in one step (a temporary file in the same folder, renamed over it), so a
/// failure at any point leaves an existing file whole; a directory at the path is never
/// replaced. Fails with StoreError::writeFailed.
void replace(const std::filesystem::path& path, const Bytes& bytes);

} // namespace tarvo::dsstore::storefile
