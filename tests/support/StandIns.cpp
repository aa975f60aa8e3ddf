#include "support/StandIns.hpp"

#include "support/TestPaths.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarvo::test {

StandIns::StandIns() : dir_("tarvo-tools") {
    std::filesystem::create_directories(dir_.path() / ".stand-in");
    // The old value is copied before setenv, which may invalidate the pointer from getenv. Unset
    // and empty are kept apart, so the destructor can restore either.
    if (const char* old = std::getenv("TARVO_DEVELOPER_TOOLS_DIR"))
        previous_ = old;
    ::setenv("TARVO_DEVELOPER_TOOLS_DIR", dir_.path().c_str(), 1);
}

StandIns::~StandIns() {
    if (previous_)
        ::setenv("TARVO_DEVELOPER_TOOLS_DIR", previous_->c_str(), 1);
    else
        ::unsetenv("TARVO_DEVELOPER_TOOLS_DIR");
}

void StandIns::install(const std::string& tool, const std::vector<StandInAnswer>& answers,
                       const std::string& script) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : answers) {
        nlohmann::json j = {{"whenArgs", a.whenArgs}, {"stdout", a.out},       {"stderr", a.err},
                            {"exitCode", a.exitCode}, {"delay", a.delaySeconds}, {"files", a.files}};
        if (a.times)
            j["times"] = *a.times;
        // Merged last, so a member of extra replaces one of the same name set above.
        j.update(a.extra);
        list.push_back(j);
    }
    dir_.write(".stand-in/" + tool + ".json", nlohmann::json{{"answers", list}}.dump(2));
    // Counts left from an earlier install of this tool must not carry over to the new answers.
    std::filesystem::remove(dir_.path() / (".stand-in/" + tool + ".counts.json"));
    std::filesystem::path link = toolPath(tool);
    std::filesystem::path target = testsDir() / "stand-ins" / script;
    // A link to another script is replaced; one that already fits is kept, since create_symlink
    // fails on an existing name.
    if (std::filesystem::is_symlink(link) && std::filesystem::read_symlink(link) != target)
        std::filesystem::remove(link);
    if (!std::filesystem::is_symlink(link))
        std::filesystem::create_symlink(target, link);
}

std::vector<StandInCall> StandIns::calls(const std::string& tool) const {
    std::vector<StandInCall> result;
    std::ifstream log(dir_.path() / ".stand-in" / "log.jsonl");
    std::string line;
    while (std::getline(log, line)) {
        auto j = nlohmann::json::parse(line);
        StandInCall call{j.at("tool"), j.at("argv"), j.at("stdin"), j.at("cwd"), j.at("modes")};
        call.contents = j.value("contents", std::map<std::string, std::string>{});
        if (tool.empty() || call.tool == tool)
            result.push_back(std::move(call));
    }
    return result;
}

} // namespace tarvo::test
