#pragma once

// The shared preferences file as another version of the program left it: a settings file whose
// list of self-hosted apps holds, between two apps this version reads, one it cannot (a storage
// kind it does not know, written with members of its own).

#include "Platform/PreferencesSuite.hpp"
#include "support/TestPaths.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace tarvo::test {

/// Makes the fixture the shared preferences file of this test's home.
inline void installSettingsWithANewerApp() {
    const std::filesystem::path target = PreferencesSuite::standard().path();
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(fixturesDir() / "TarvoCore" / "settings-with-a-newer-app.plist", target,
                               std::filesystem::copy_options::overwrite_existing);
}

/// The entry this version cannot read, exactly as the fixture holds it.
inline std::string newerAppEntry() {
    std::ifstream in(fixturesDir() / "TarvoCore" / "newer-app-entry.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The bytes stored under "localApps" now.
inline std::string storedLocalApps() {
    const auto bytes = PreferencesSuite::standard().data("localApps");
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

} // namespace tarvo::test
