#pragma once

#include "Platform/Error.hpp"

#include <string>

namespace tarvo {

/// The setup command's own failure: the app already has an update key and the run was asked to
/// set another one. A run before may have stored it and failed later, so the text shows the way
/// on: the stored key is used when no key option is given.
class SetupError : public Error {
public:
    enum class Kind { sparkleKeyAlreadyExists };

    static SetupError sparkleKeyAlreadyExists(const std::string& bundleIdentifier) {
        return SetupError(bundleIdentifier);
    }

    Kind kind() const { return Kind::sparkleKeyAlreadyExists; }
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }

private:
    explicit SetupError(const std::string& bundleIdentifier)
        : Error("A Sparkle signing key already exists for " + bundleIdentifier +
                ". Run the same command without --generate-sparkle-key or --sparkle-key to use the stored "
                "key."),
          bundleIdentifier_(bundleIdentifier) {}

    std::string bundleIdentifier_;
};

} // namespace tarvo
