#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.hpp"

namespace tarvo::test {

/// One answer of a stand-in tool: used for a call whose argv contains every whenArgs element.
struct StandInAnswer {
    std::vector<std::string> whenArgs;
    std::string out;
    std::string err;
    int exitCode = 0;
    double delaySeconds = 0;
    std::optional<int> times;
    std::map<std::string, std::string> files; // written before answering
    /// Further members that a dedicated stand-in reads ("action", "stdoutBase64", ...).
    nlohmann::json extra = nlohmann::json::object();
};

/// One logged call of a stand-in.
struct StandInCall {
    std::string tool;
    std::vector<std::string> argv; // without the program name
    std::string input;
    std::string workingDirectory;
    std::map<std::string, std::string> modes; // octal mode of each argument that names a file
    /// The text of each argument that names a small file; logged by acting-stand-in only.
    std::map<std::string, std::string> contents;
};

/// A temporary TARVO_DEVELOPER_TOOLS_DIR holding stand-ins for Apple's tools. The variable is
/// set for this process while the object lives.
class StandIns {
public:
    StandIns();
    ~StandIns();
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    /// Puts the stand-in for `tool` ("codesign", "xcrun", ...) in place, answering as given
    /// (first match wins; a call that matches nothing fails with exit code 127). `script` names
    /// the stand-in under tests/stand-ins: the generic one, or a dedicated one such as
    /// "acting-stand-in" that reads the same scenario plus its own members (StandInAnswer::extra).
    void install(const std::string& tool, const std::vector<StandInAnswer>& answers,
                 const std::string& script = "stand-in");
    /// The calls made so far, in order; only those of `tool` when one is given.
    std::vector<StandInCall> calls(const std::string& tool = "") const;

    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path toolPath(const std::string& tool) const { return dir_.path() / tool; }

private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

} // namespace tarvo::test
