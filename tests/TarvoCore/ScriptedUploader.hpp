#pragma once

#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"
#include "TarvoCore/Services/ReleaseUploader/ReleaseUploaderProtocol.hpp"

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvo::test {

struct UploadCall {
    std::filesystem::path file;
    std::string signature;
    ReleaseConfiguration configuration;
};

// Answers each upload with the next scripted outcome: true succeeds, false throws.
class ScriptedUploader : public ReleaseUploaderProtocol {
public:
    std::deque<bool> outcomes;
    std::vector<UploadCall> calls;
    int preflights = 0;
    bool refusePreflight = false;

    void preflightCheck(const BundleInfo& bundleInfo) override {
        ++preflights;
        if (refusePreflight)
            throw ReleaseError::duplicateVersion(bundleInfo.version);
    }

    UploadResult upload(const std::filesystem::path& file, const BundleInfo& bundleInfo,
                        const std::string& signature, const ReleaseConfiguration& configuration) override {
        calls.push_back({file, signature, configuration});
        bool succeed = outcomes.empty() || outcomes.front();
        if (!outcomes.empty())
            outcomes.pop_front();
        if (!succeed)
            throw Error("connection reset");
        Release release = Release::mock();
        release.bundleVersion = bundleInfo.version;
        return UploadResult{Url::fromFilePath(file.string()), 4, release, App::mock()};
    }
};

} // namespace tarvo::test
