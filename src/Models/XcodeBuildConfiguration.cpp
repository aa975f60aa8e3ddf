/*
 * Stores and restores which project and scheme to build, and checks them against the file system.
 * Decoding accepts a project that no longer exists or an empty scheme; isValid() is what rejects
 * them.
 */
#include "Models/XcodeBuildConfiguration.hpp"

#include <filesystem>

namespace tarvo {

ProjectType projectTypeFromURL(const Url& url) {
    return url.pathExtension() == "xcworkspace" ? ProjectType::workspace : ProjectType::project;
}

void to_json(Json& out, ProjectType type) { out = type == ProjectType::workspace ? "workspace" : "project"; }

void from_json(const Json& in, ProjectType& type) {
    const auto text = json::readString(in);
    if (text == "project")
        type = ProjectType::project;
    else if (text == "workspace")
        type = ProjectType::workspace;
    else
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "Cannot initialize ProjectType from invalid String value " + text);
}

bool XcodeBuildConfiguration::isValid() const {
    if (!projectPath)
        return false;
    const auto path = projectPath->filePath();
    std::error_code error;
    // The overload taking an error code reports failure without throwing, so a path that cannot be
    // examined counts as missing. A URL that yields no file path is rejected first.
    if (!path || !std::filesystem::exists(*path, error))
        return false;
    return !scheme.empty();
}

void to_json(Json& out, const XcodeBuildConfiguration& configuration) {
    out = json::ObjectWriter()
              .setIfPresent("projectPath", configuration.projectPath)
              .set("projectType", configuration.projectType)
              .set("scheme", configuration.scheme)
              .take();
}

void from_json(const Json& in, XcodeBuildConfiguration& configuration) {
    json::ObjectReader reader(in);
    // Filled separately and moved in at the end, so a failed read leaves configuration unchanged.
    XcodeBuildConfiguration decoded;
    decoded.projectPath = reader.optional<Url>("projectPath");
    decoded.projectType = reader.required<ProjectType>("projectType");
    decoded.scheme = reader.required<std::string>("scheme");
    configuration = std::move(decoded);
}

} // namespace tarvo
