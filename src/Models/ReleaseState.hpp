#pragma once

#include "Models/Release.hpp"
#include "Models/ReleaseStep.hpp"

#include <variant>

namespace tarvo {

/// Where one publishing run stands. Lives in memory only: it has no encoded form.
struct ReleaseState {
    using Step = ReleaseStep;

    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Publishing {
        Step step;
        bool operator==(const Publishing&) const = default;
    };
    struct Published {
        Release release;
        bool operator==(const Published&) const = default;
    };
    /// The prepared package at `uploadURL` could not be uploaded; `releaseID` names this
    /// attempt, `shouldCleanup` says whether the package is a temporary file.
    struct UploadFailed {
        Url uploadURL;
        Uuid releaseID;
        bool shouldCleanup = false;
        bool operator==(const UploadFailed&) const = default;
    };

    std::variant<Idle, Publishing, Published, UploadFailed> value;

    bool isIdle() const { return std::holds_alternative<Idle>(value); }
    bool operator==(const ReleaseState&) const = default;
};

} // namespace tarvo
