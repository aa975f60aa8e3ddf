#pragma once

#include "Platform/CurlHttpClient.hpp"
#include "TarvoAPI/APIClient.hpp"

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::test {

class FixedToken : public TokenProviding {
public:
    explicit FixedToken(std::optional<std::string> token) : token_(std::move(token)) {}
    std::optional<SecretText> getToken() const override {
        return token_ ? std::optional(SecretText(*token_)) : std::nullopt;
    }
    void set(std::optional<std::string> token) { token_ = std::move(token); }

private:
    std::optional<std::string> token_;
};

/// Writes "observer: <text>" into a shared event list, so a test can tell what came first.
class EventDelegate : public APIClientDelegate {
public:
    explicit EventDelegate(std::vector<std::string>& events) : events_(events) {}
    void apiClient(APIClient&, const APIError& error) override {
        events_.push_back(std::string("observer: ") + error.what());
    }

private:
    std::vector<std::string>& events_;
};

/// The real transport, remembering what it was asked to send.
class RecordingHttpClient : public HttpClient {
public:
    HttpResponse send(const HttpRequest& request) override {
        sent.push_back(request);
        return curl_.send(request);
    }
    std::vector<HttpRequest> sent;

private:
    CurlHttpClient curl_;
};

inline APIClient makeClient(const std::string& baseUrl, std::optional<std::string> token = std::nullopt,
                            std::shared_ptr<HttpClient> http = nullptr) {
    return APIClient(*Url::parse(baseUrl), std::make_shared<FixedToken>(std::move(token)), {},
                     std::move(http));
}

/// Runs `call`, expects it to throw an APIError of `kind` whose text is `text`.
inline void expectAPIError(const std::function<void()>& call, APIError::Kind kind, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "no error; expected \"" << text << "\"";
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(std::string(error.what()), text);
    }
}

inline Uuid uuid(const std::string& text) { return *Uuid::parse(text); }

} // namespace tarvo::test
