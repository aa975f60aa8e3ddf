#pragma once

#include "Platform/Error.hpp"

namespace tarvo {

/// Errors of the data model that the release pipeline raises.
class TarvoError : public Error {
public:
    enum class Kind { missingReleaseSettings, archivedAppRequiresDMG };

    explicit TarvoError(Kind kind);
    Kind kind() const { return kind_; }
    friend bool operator==(const TarvoError& a, const TarvoError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

} // namespace tarvo
