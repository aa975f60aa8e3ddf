#pragma once

#include "Models/Release.hpp"
#include "TarvoCLI/Support/TerminalText.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tarvo {

/// The app that received a release.
struct ReleaseAppSummary {
    std::string name;
    std::string bundleIdentifier;
};

/// The outcome of publishing a release.
struct ReleaseUploadResult {
    ReleaseAppSummary app;
    Release release;
    /// The app's link that always serves the newest release; absent when it has none.
    std::optional<Url> latestDownloadURL;

    /// "Release Summary" and its label lines.
    TerminalText humanText() const;
};

/// The outcome of building a package locally, without publishing it.
struct ReleaseBuildResult {
    std::string bundleIdentifier;
    std::string name;
    std::int64_t version = 0;
    std::string versionString;
    /// "dmg" or "zip".
    std::string format;
    std::int64_t fileSize = 0;
    std::string path;
    /// The package's Ed25519 signature in Base64, which its appcast item needs.
    std::string signature;

    /// "Build Summary" and its label lines.
    TerminalText humanText() const;
};

/// A size in decimal units as file sizes are shown: "Zero KB", "1 byte", "999 bytes", "12 KB",
/// "1.2 MB", "4.29 GB".
std::string formattedByteCount(std::int64_t bytes);

struct OutputContext;

/// A result in the run's format: its JSON line, or its summary on standard output.
void emitResult(const OutputContext& ctx, const ReleaseUploadResult& result);
void emitResult(const OutputContext& ctx, const ReleaseBuildResult& result);

void to_json(nlohmann::json& out, const ReleaseAppSummary& summary);
void to_json(nlohmann::json& out, const ReleaseUploadResult& result);
void to_json(nlohmann::json& out, const ReleaseBuildResult& result);

} // namespace tarvo
