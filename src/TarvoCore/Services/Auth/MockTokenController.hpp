#pragma once

#include "TarvoCore/Services/Auth/TokenControllerProtocol.hpp"

namespace tarvo {

/// The token in memory, for previews.
class MockTokenController : public TokenControllerProtocol {
public:
    std::optional<SecretText> getToken() const override { return savedToken; }
    void saveToken(const SecretText& token) override { savedToken = token; }
    void deleteToken() override { savedToken.reset(); }

    std::optional<SecretText> savedToken;
};

} // namespace tarvo
