#pragma once

#include "Platform/JsonCoding.hpp"

#include <optional>
#include <string>

namespace tarvo {

enum class ProjectType { project, workspace };

/// "workspace" for a path whose last extension is exactly "xcworkspace", else "project". The
/// file is not opened.
ProjectType projectTypeFromURL(const Url& url);

void to_json(Json& out, ProjectType type);
void from_json(const Json& in, ProjectType& type);

/// Which Xcode project or workspace, and which scheme, to archive.
struct XcodeBuildConfiguration {
    std::optional<Url> projectPath;
    ProjectType projectType = ProjectType::project;
    std::string scheme;

    /// A project path that exists in the file system and a scheme that is not empty.
    bool isValid() const;

    bool operator==(const XcodeBuildConfiguration&) const = default;
};

void to_json(Json& out, const XcodeBuildConfiguration& configuration);
void from_json(const Json& in, XcodeBuildConfiguration& configuration);

} // namespace tarvo
