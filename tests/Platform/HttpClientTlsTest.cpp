#include "Platform/CurlHttpClient.hpp"

#include "HttpClientTestHelpers.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// A self-signed certificate for 127.0.0.1 that serves as its own CA.
LoopbackHttpServer::Tls makeCertificate(const TempDir& dir, const std::string& name) {
    LoopbackHttpServer::Tls tls{dir / (name + ".pem"), dir / (name + "-key.pem")};
    ChildResult made = runChild({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                 "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                 "-keyout", tls.privateKey.string(), "-out", tls.certificate.string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return tls;
}

class HttpClientTls : public ::testing::Test {
protected:
    TempDir dir;
    // Members are initialised in the order they stand here: the certificate needs the folder, and
    // the server needs the certificate.
    LoopbackHttpServer::Tls tls = makeCertificate(dir, "server");
    LoopbackHttpServer server{tls};
    CurlHttpClient client;

    HttpRequest get(const std::string& path, std::optional<std::filesystem::path> caFile) {
        HttpRequest request;
        request.url = server.baseUrl() + path;
        request.caFile = std::move(caFile);
        return request;
    }
};

} // namespace

TEST_F(HttpClientTls, VerifiesTheServerAgainstTheGivenCa) {
    server.answer("GET", "/v1/me", reply(200, "{}"));
    HttpResponse response = client.send(get("/v1/me", tls.certificate));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{}");
}

TEST_F(HttpClientTls, RefusesAServerItCannotVerify) {
    server.answer("GET", "/v1/me", reply(200, "{}"));
    auto otherCa = makeCertificate(dir, "other").certificate;
    // The empty option names no CA file at all; the other names a valid certificate that did not
    // sign this server's.
    for (const auto& caFile : {std::optional<std::filesystem::path>{}, std::optional{otherCa}}) {
        try {
            client.send(get("/v1/me", caFile));
            ADD_FAILURE() << "an unverified server was trusted";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::tls) << error.what();
            EXPECT_THAT(error.what(), ::testing::HasSubstr("127.0.0.1"));
        }
    }
    // The refusal has to come during the handshake, before the request with its headers is sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTls, RefusesARedirectFromHttpsToHttp) {
    LoopbackHttpServer plain;
    plain.answer("GET", "/v1/me", reply(200, "{}"));
    server.answer("GET", "/v1/me", redirectTo(302, plain.baseUrl() + "/v1/me"));
    // With the right CA the first hop succeeds, so the error can only come from the redirect.
    HttpRequest request = get("/v1/me", tls.certificate);
    request.headers.set("Authorization", "Bearer secret-token");
    try {
        client.send(request);
        ADD_FAILURE() << "the redirect to http was followed";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::insecureRedirect) << error.what();
    }
    EXPECT_TRUE(plain.requests().empty());
}
