#pragma once

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarvo::test {

/// The seed of RFC 8032's first Ed25519 test vector in Base64, and its public key in hex.
inline const std::string rfc8032Seed = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=";
inline const std::string rfc8032PublicKeyHex =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
inline const std::string rfc8032PublicKeyBase64 = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

/// An app bundle under `dir` with the given Info.plist values; `extraKeys` are added as strings.
inline std::filesystem::path makeReleaseApp(const TempDir& dir, const std::string& relative,
                                            const std::string& name = "Demo",
                                            const std::string& version = "1.2",
                                            const std::map<std::string, std::string>& extraKeys = {}) {
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
                        "<key>CFBundleName</key><string>" +
                        name +
                        "</string>\n<key>CFBundleIdentifier</key><string>com.example.demo</string>\n"
                        "<key>CFBundleVersion</key><string>7</string>\n"
                        "<key>CFBundleShortVersionString</key><string>" +
                        version + "</string>\n<key>LSMinimumSystemVersion</key><string>13.0</string>\n";
    for (const auto& [key, value] : extraKeys)
        plist += "<key>" + key + "</key><string>" + value + "</string>\n";
    plist += "</dict></plist>\n";
    dir.write(relative + "/Contents/Info.plist", plist);
    dir.write(relative + "/Contents/MacOS/" + name.substr(0, name.find('/')), "binary");
    return dir / relative;
}

/// Runs the real `tarvo release` with `arguments` in `workingDirectory`.
inline ChildResult runRelease(const std::vector<std::string>& arguments,
                              const std::filesystem::path& workingDirectory,
                              const std::map<std::string, std::string>& environment = {}) {
    std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string(), "release"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(argv, {.setEnvironment = environment, .workingDirectory = workingDirectory});
}

} // namespace tarvo::test
