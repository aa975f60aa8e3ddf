#pragma once

// Tests run once against each S3 server: the tests' own and moto, an independent one. Where
// moto is not installed, its runs are skipped and say why.

#include "support/S3Server.hpp"

#include <gtest/gtest.h>

namespace tarvo::test {

class OnEachS3Peer : public testing::TestWithParam<S3Server::Peer> {
protected:
    void SetUp() override {
        if (const std::optional<std::string> why = S3Server::unavailable(GetParam()))
            GTEST_SKIP() << *why;
    }
};

/// `peer`, or the tests' own server where `peer` cannot start: for a fixture that starts its
/// server before SetUp skips the test.
inline S3Server::Peer peerOrOwn(S3Server::Peer peer) {
    return S3Server::unavailable(peer) ? S3Server::Peer::own : peer;
}

inline const auto eachS3Peer = testing::Values(S3Server::Peer::own, S3Server::Peer::moto);

inline void PrintTo(S3Server::Peer peer, std::ostream* out) { *out << peerName(peer); }

inline std::string s3PeerTestName(const testing::TestParamInfo<S3Server::Peer>& info) {
    return peerName(info.param);
}

} // namespace tarvo::test
