#pragma once

#include "Platform/Error.hpp"

namespace tarvo {

/// A picture could not be drawn or encoded.
class ImageCreatorError : public Error {
public:
    enum class Kind { failedToCreateImage };

    static ImageCreatorError failedToCreateImage(const std::string& reason) {
        return ImageCreatorError(reason);
    }
    Kind kind() const { return Kind::failedToCreateImage; }

private:
    explicit ImageCreatorError(const std::string& reason)
        : Error("The image could not be created: " + reason) {}
};

} // namespace tarvo
