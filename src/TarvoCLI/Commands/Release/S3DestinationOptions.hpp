#pragma once

#include "Platform/Process.hpp"

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace tarvo {

/// The S3 destination given on the command line; each option stands for the TARVO_S3_
/// variable of the same name, which the destination's resolution consults.
struct S3DestinationOptions {
    std::optional<std::string> s3Bucket;
    std::optional<std::string> s3Region;
    std::optional<std::string> s3PublicUrl;
    std::optional<std::string> s3Endpoint;
    std::optional<std::string> s3PathPrefix;
    std::optional<std::string> s3AppcastPath;

    /// Each value as the run takes it: the option when not empty, else its variable when set and
    /// not empty, else absent. Nothing is trimmed.
    struct Resolved {
        std::optional<std::string> bucket;
        std::optional<std::string> region;
        std::optional<std::string> publicUrl;
        std::optional<std::string> endpoint;
        std::optional<std::string> pathPrefix;
        std::optional<std::string> appcastPath;
    };

    /// Declares the six options on `app`, in this order.
    void configure(CLI::App& app);
    Resolved resolved(const Environment& environment) const;
};

} // namespace tarvo
