/*
 * Turns the outcome of an upload or a local build into output, either one JSON record or a summary
 * of labelled rows. Both emitResult overloads go through one template that reads the context's
 * format: the JSON road ends in the to_json functions, the text road in humanText. Bundle
 * identifiers, versions, the channel, paths and links pass through sanitizeForTerminal on their
 * way into a summary, while the JSON record carries the values as they are.
 */
#include "TarvoCLI/Commands/Release/ReleaseResults.hpp"

#include "TarvoCLI/Output/OutputContext.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cctype>

namespace tarvo {

namespace {

/// One summary line: the muted label, a plain ": " and the value.
TerminalText row(const std::string& label, const TerminalText& value) {
    TerminalText line = muted(label);
    line << ": " << value;
    return line;
}

// The format is known at run time, so both branches are compiled for a Result type: it needs a
// to_json overload as well as humanText.
template <class Result> void emitRecord(const OutputContext& ctx, const Result& result) {
    if (ctx.format == OutputFormat::json)
        ctx.writeJSONLine(result);
    else
        ctx.terminal->print(result.humanText());
}

TerminalText plainValue(const std::string& text) { return TerminalText(sanitizeForTerminal(text)); }

std::string versionText(const std::string& versionString, std::int64_t version) {
    return versionString + " (" + std::to_string(version) + ")";
}

std::string upperCased(std::string text) {
    // std::toupper is undefined for a negative value other than EOF, which a plain char can hold,
    // hence the step through unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string formattedByteCount(std::int64_t bytes) {
    if (bytes == 0)
        return "Zero KB";
    const bool negative = bytes < 0;
    // Converts before negating: the smallest int64 has no positive counterpart, so negating it as
    // an integer would overflow.
    const double magnitude = negative ? -static_cast<double>(bytes) : static_cast<double>(bytes);
    const std::string sign = negative ? "-" : "";
    if (magnitude < 1000)
        return sign +
               fmt::format("{} {}", static_cast<std::int64_t>(magnitude), magnitude == 1 ? "byte" : "bytes");
    // Kilobytes without decimals, megabytes with one, larger units with two; trailing zeros go.
    static constexpr std::array<const char*, 7> units = {"KB", "MB", "GB", "TB", "PB", "EB", "ZB"};
    double value = magnitude / 1000;
    std::size_t unit = 0;
    // Captures unit by reference, so the number of decimals follows the loop below as it moves to
    // larger units.
    auto rounded = [&](double number) {
        const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
        return fmt::format("{:.{}f}", number, decimals);
    };
    // Compares the rounded number, not the raw one, so that no "1000 KB" appears: 999,600 bytes
    // are 999.6 KB, which rounds to 1000, so the loop goes on to 0.9996 MB and the result is "1
    // MB".
    while (unit + 1 < units.size() && std::stod(rounded(value)) >= 1000) {
        value /= 1000;
        ++unit;
    }
    std::string number = rounded(value);
    // Without a decimal point the zeros belong to the number, so "100" stays. "4.20" becomes
    // "4.2", and "5.00" loses its zeros and then the point.
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0')
            number.pop_back();
        if (number.back() == '.')
            number.pop_back();
    }
    return sign + number + " " + units[unit];
}

TerminalText ReleaseUploadResult::humanText() const {
    TerminalText text = primary("Release Summary");
    text << "\n" << row("Bundle ID", plainValue(app.bundleIdentifier));
    text << "\n"
         << row("Version", plainValue(versionText(release.bundleVersionString, release.bundleVersion)));
    text << "\n" << row("Size", formattedByteCount(release.fileSize));
    text << "\n" << row("Channel", release.channel ? plainValue(*release.channel) : muted("all"));
    // A release without a download URL keeps this row with an empty value, whereas the Latest row
    // is left out when there is no link.
    text << "\n" << row("URL", plainValue(release.downloadURL ? release.downloadURL->text() : ""));
    if (latestDownloadURL) {
        TerminalText latest = plainValue(latestDownloadURL->text());
        latest << " " << muted("(always points to the latest release)");
        text << "\n" << row("Latest", latest);
    }
    return text;
}

TerminalText ReleaseBuildResult::humanText() const {
    TerminalText text = primary("Build Summary");
    text << "\n" << row("Bundle ID", plainValue(bundleIdentifier));
    text << "\n" << row("Version", plainValue(versionText(versionString, version)));
    // Upper case is for the summary alone; the JSON record keeps "dmg" or "zip" as stored.
    text << "\n" << row("Format", upperCased(format));
    text << "\n" << row("Size", formattedByteCount(fileSize));
    text << "\n" << row("Path", plainValue(path));
    text << "\n" << row("Signature", signature);
    return text;
}

void emitResult(const OutputContext& ctx, const ReleaseUploadResult& result) { emitRecord(ctx, result); }

void emitResult(const OutputContext& ctx, const ReleaseBuildResult& result) { emitRecord(ctx, result); }

void to_json(nlohmann::json& out, const ReleaseAppSummary& summary) {
    out = {{"name", summary.name}, {"bundleIdentifier", summary.bundleIdentifier}};
}

void to_json(nlohmann::json& out, const ReleaseUploadResult& result) {
    Json release;
    to_json(release, result.release);
    out = {{"app", result.app}, {"release", release}};
    // The key is added after the object is built, so without a link it is missing from the record
    // rather than null.
    if (result.latestDownloadURL)
        out["latestDownloadURL"] = result.latestDownloadURL->text();
}

void to_json(nlohmann::json& out, const ReleaseBuildResult& result) {
    out = {{"bundleIdentifier", result.bundleIdentifier},
           {"name", result.name},
           {"version", result.version},
           {"versionString", result.versionString},
           {"format", result.format},
           {"fileSize", result.fileSize},
           {"path", result.path},
           {"signature", result.signature}};
}

} // namespace tarvo
