#include "support/S3Server.hpp"

#include "support/TestPaths.hpp"

#include <fstream>
#include <stdexcept>

namespace tarvo::test {

S3Server::S3Server(const std::vector<std::string>& buckets, ConditionalWrites conditionalWrites)
    : directory_("tarvo-s3"), logFolder_("tarvo-s3-log") {
    std::vector<std::string> argv = {"node",        (testsDir() / "support" / "s3rver.js").string(),
                                     "--directory", directory_.path().string(),
                                     "--log",       (logFolder_.path() / "requests").string()};
    for (const auto& bucket : buckets) {
        argv.push_back("--bucket");
        argv.push_back(bucket);
    }
    if (conditionalWrites == ConditionalWrites::honoured)
        argv.push_back("--conditional-writes");
    child_ = std::make_unique<BackgroundChild>(argv);
    const std::string marker = "listening on port ";
    auto line = child_->waitForLine(marker, std::chrono::seconds(30));
    if (!line) {
        auto ended = child_->wait(std::chrono::milliseconds(100));
        throw std::runtime_error("the S3 server did not start" + (ended ? ": " + ended->err : std::string()));
    }
    port_ = std::stoi(line->substr(line->find(marker) + marker.size()));
}

std::vector<std::string> S3Server::requests() const {
    std::ifstream in(logFolder_.path() / "requests");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string S3Server::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

} // namespace tarvo::test
