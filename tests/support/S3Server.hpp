#pragma once

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::test {

/// An S3-compatible server on 127.0.0.1 and a free port, for one test. Stopped (with its
/// children) when the object goes.
class S3Server {
public:
    static constexpr const char* accessKeyId = "S3RVER";
    static constexpr const char* secretAccessKey = "S3RVER";
    static constexpr const char* region = "us-east-1";

    /// Whether object writes with If-Match or If-None-Match are refused (412) when the condition
    /// fails, as AWS does, or written all the same, as the server itself does.
    enum class ConditionalWrites { ignored, honoured };

    /// Which server answers. `own` is the tests' server (tests/support/s3rver.js): it verifies
    /// Signature V4 signatures and keeps its objects in a temporary folder. `moto` is an
    /// independent implementation that always honours conditional writes, keeps its objects in
    /// memory and takes any signature.
    enum class Peer { own, moto };

    explicit S3Server(const std::vector<std::string>& buckets = {"test-bucket"},
                      ConditionalWrites conditionalWrites = ConditionalWrites::ignored);
    /// `peer` honouring conditional writes.
    explicit S3Server(Peer peer, const std::vector<std::string>& buckets = {"test-bucket"});

    /// Why `peer` cannot be started on this computer, or nothing when it can.
    static std::optional<std::string> unavailable(Peer peer);

    Peer peer() const { return peer_; }
    int port() const { return port_; }
    /// "http://127.0.0.1:<port>"
    std::string endpoint() const;
    /// The folder that holds the stored objects (the tests' own server only).
    const std::filesystem::path& directory() const { return directory_.path(); }
    /// Every request received so far, in order, as "METHOD /bucket/key" (query left out).
    std::vector<std::string> requests() const;
    /// The stored object's bytes under exactly `key`, or nothing when there is none.
    std::optional<std::string> object(const std::string& key,
                                      const std::string& bucket = "test-bucket") const;

private:
    void startOwn(const std::vector<std::string>& buckets, ConditionalWrites conditionalWrites);
    void startMoto(const std::vector<std::string>& buckets);

    Peer peer_;
    TempDir directory_;
    TempDir logFolder_;
    std::unique_ptr<BackgroundChild> child_;
    int port_ = 0;
    std::size_t startLines_ = 0;
};

/// A readable name for a test parameter.
std::string peerName(S3Server::Peer peer);

} // namespace tarvo::test
