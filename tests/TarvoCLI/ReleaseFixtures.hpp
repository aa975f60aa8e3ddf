#pragma once

#include "Models/ReleaseSettings.hpp"
#include "Platform/Base64.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "support/ChildProcess.hpp"
#include "support/StandIns.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::test {

/// The seed of RFC 8032's first Ed25519 test vector in Base64, and its public key in hex.
inline const std::string rfc8032Seed = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=";
inline const std::string rfc8032PublicKeyHex =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
inline const std::string rfc8032PublicKeyBase64 = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

/// The environment of an unattended `tarvo release` to the test bucket of the tests' S3 server
/// at `endpoint`, signed with the RFC 8032 key.
inline std::map<std::string, std::string> s3ReleaseEnvironment(const std::string& endpoint) {
    return {{"SPARKLE_PRIVATE_KEY", rfc8032Seed},
            {"CI", "true"},
            {"TARVO_S3_BUCKET", "test-bucket"},
            {"TARVO_S3_REGION", "us-east-1"},
            {"TARVO_S3_PUBLIC_URL", "https://downloads.example.com/demo"},
            {"TARVO_S3_ENDPOINT", endpoint},
            {"AWS_ACCESS_KEY_ID", "S3RVER"},
            {"AWS_SECRET_ACCESS_KEY", "S3RVER"}};
}

/// An app bundle under `dir` with the given Info.plist values; `extraKeys` are added as strings.
inline std::filesystem::path makeReleaseApp(const TempDir& dir, const std::string& relative,
                                            const std::string& name = "Demo",
                                            const std::string& version = "1.2",
                                            const std::map<std::string, std::string>& extraKeys = {},
                                            const std::string& build = "7") {
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
                        "<key>CFBundleName</key><string>" +
                        name +
                        "</string>\n<key>CFBundleIdentifier</key><string>com.example.demo</string>\n"
                        "<key>CFBundleVersion</key><string>" +
                        build + "</string>\n<key>CFBundleShortVersionString</key><string>" + version +
                        "</string>\n<key>LSMinimumSystemVersion</key><string>13.0</string>\n";
    for (const auto& [key, value] : extraKeys)
        plist += "<key>" + key + "</key><string>" + value + "</string>\n";
    plist += "</dict></plist>\n";
    dir.write(relative + "/Contents/Info.plist", plist);
    dir.write(relative + "/Contents/MacOS/" + name.substr(0, name.find('/')), "binary");
    return dir / relative;
}

/// What an unattended `tarvo release` of a demo app (in `dir`, through the bucket at
/// `endpoint`) ended with when SIGINT came once `due` was set: nothing when `due` never was
/// within a minute, or when the run did not end within `limit` of the signal.
inline std::optional<ChildResult> releaseSignalledOnce(const TempDir& dir, const std::string& endpoint,
                                                       const std::atomic<bool>& due,
                                                       std::chrono::milliseconds limit) {
    makeReleaseApp(dir, "Demo.app");
    BackgroundChild tarvo(
        {(buildDir() / "bin" / "tarvo").string(), "release", "Demo.app", "--skip-notarization"},
        {.setEnvironment = s3ReleaseEnvironment(endpoint), .workingDirectory = dir.path()});
    for (int i = 0; i < 6000 && !due; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!due)
        return std::nullopt;
    tarvo.signal(SIGINT);
    return tarvo.wait(limit);
}

/// Whether openssl accepts `signatureBase64` as RFC 8032 test key 1's signature of `file`.
inline bool opensslVerifies(const TempDir& dir, const std::filesystem::path& file,
                            const std::string& signatureBase64) {
    std::vector<std::uint8_t> der = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
    for (std::size_t i = 0; i < rfc8032PublicKeyHex.size(); i += 2)
        der.push_back(static_cast<std::uint8_t>(std::stoi(rfc8032PublicKeyHex.substr(i, 2), nullptr, 16)));
    const auto key = dir.write("public.pem", "-----BEGIN PUBLIC KEY-----\n" + base64Encode(der) +
                                                 "\n-----END PUBLIC KEY-----\n");
    const auto signature = base64Decode(signatureBase64);
    const auto signatureFile = dir.write("package.sig", std::string(signature.begin(), signature.end()));
    auto result = runChild({"openssl", "pkeyutl", "-verify", "-pubin", "-inkey", key.string(), "-rawin",
                            "-in", file.string(), "-sigfile", signatureFile.string()});
    return result.exitCode == 0;
}

/// The ZIP packages anywhere under `folder`.
inline std::vector<std::filesystem::path> zipPackagesUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".zip")
            found.push_back(entry.path());
    return found;
}

inline const std::string identityHash = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
inline const std::string identityName = "Developer ID Application: Example Corp (TEAM123456)";
inline const std::string acceptedReport = "  id: 2efe2717-52ef-43a5-96dc-0797e4ca1041\n  status: Accepted\n";

/// Stored disk-image settings and the tools that build, notarize and staple the image.
/// Stored disk-image settings for com.example.demo and the tools that build, notarize and staple
/// the image.
inline void installDiskImageMachine(StandIns& tools, const TempDir& dir, const std::string& keychainProfile) {
    ReleaseSettings settings{.codesignIdentity = {identityHash, identityName, "TEAM123456"},
                             .keychainProfile = keychainProfile,
                             .dmgEnabled = true};
    CommandEnvironment::defaultSettings()->setReleaseSettings(settings, "com.example.demo");
    tools.install("security", {{.whenArgs = {"find-identity"},
                                .out = "  1) " + identityHash + " \"" + identityName +
                                       "\"\n     1 valid identities found\n"}});
    tools.install("codesign",
                  {{.whenArgs = {"-dvv"}, .err = "Executable=/x\nAuthority=" + identityName + "\n"}});
    const std::filesystem::path volume = dir / "Volumes/Demo";
    dir.write("Volumes/Demo/.background/background.png", "png");
    std::filesystem::create_directories(volume / ".fseventsd");
    StandInAnswer create{.whenArgs = {"create"}};
    create.extra["action"] = "make-image";
    StandInAnswer convert{.whenArgs = {"convert"}};
    convert.extra["action"] = "convert-image";
    tools.install("hdiutil",
                  {create,
                   {.whenArgs = {"resize", "-limits"}, .out = "409600\t1234\t5678\n"},
                   {.whenArgs = {"resize", "-size"}},
                   {.whenArgs = {"attach"},
                    .out = "/dev/disk4\tGUID_partition_scheme\t\n/dev/disk4s1  \t41504653-0000-11AA-AA11-"
                           "00306543ECAC\t " +
                           volume.string() + " \n"},
                   {.whenArgs = {"detach"}},
                   convert},
                  "acting-stand-in");
    tools.install("SetFile", {{}});
    tools.install("chmod", {{}});
    tools.install("xcrun", {{.whenArgs = {"notarytool", "submit"}, .out = acceptedReport},
                            {.whenArgs = {"stapler", "staple"}}});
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
