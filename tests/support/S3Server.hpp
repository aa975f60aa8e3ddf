#pragma once

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tarvo::test {

/// An S3-compatible server on 127.0.0.1 and a free port, for one test: it verifies Signature
/// V4 signatures and keeps its objects in a temporary folder. Stopped when the object goes.
class S3Server {
public:
    static constexpr const char* accessKeyId = "S3RVER";
    static constexpr const char* secretAccessKey = "S3RVER";
    static constexpr const char* region = "us-east-1";

    /// Whether object writes with If-Match or If-None-Match are refused (412) when the condition
    /// fails, as AWS does, or written all the same, as the server itself does.
    enum class ConditionalWrites { ignored, honoured };

    explicit S3Server(const std::vector<std::string>& buckets = {"test-bucket"},
                      ConditionalWrites conditionalWrites = ConditionalWrites::ignored);

    int port() const { return port_; }
    /// "http://127.0.0.1:<port>"
    std::string endpoint() const;
    /// The folder that holds the stored objects.
    const std::filesystem::path& directory() const { return directory_.path(); }
    /// Every request received so far, in order, as "METHOD /bucket/key" (query left out).
    std::vector<std::string> requests() const;

private:
    TempDir directory_;
    TempDir logFolder_;
    std::unique_ptr<BackgroundChild> child_;
    int port_ = 0;
};

} // namespace tarvo::test
