#pragma once

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace tarvo::test {

/// A ZIP archive written by python3's zipfile from a list of entries, in order:
/// {"name", "data", "link": true, "mode": "755", "stored": true} (see make-zip.py).
inline std::filesystem::path makeZip(const TempDir& dir, const std::string& name,
                                     const nlohmann::json& entries) {
    const std::filesystem::path out = dir / name;
    ChildOptions options;
    options.input = entries.dump();
    const auto made =
        runChild({"python3", (fixturesDir() / "TarvoCore/make-zip.py").string(), out.string()}, options);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return out;
}

/// Changes one byte of `text` (the data of a stored entry) inside the archive, so that the
/// entry's CRC-32 no longer matches.
inline void corruptStoredData(const std::filesystem::path& archive, const std::string& text) {
    std::string bytes = readFile(archive);
    const auto at = bytes.find(text);
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 1;
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace tarvo::test
