#pragma once

#include "Models/CodesignIdentity.hpp"
#include "Platform/Url.hpp"

#include <optional>
#include <string_view>
#include <variant>

namespace tarvo {

/// The package one release run produces. Never stored or sent.
struct PackageFormat {
    struct Dmg {
        CodesignIdentity codesignIdentity;
        bool watermark = false;
        /// A custom background picture; absent for the default one.
        std::optional<Url> backgroundImage;
        bool operator==(const Dmg&) const = default;
    };
    struct Zip {
        bool operator==(const Zip&) const = default;
    };

    std::variant<Dmg, Zip> value;

    /// "dmg" or "zip", without a full stop.
    std::string_view fileExtension() const { return std::holds_alternative<Dmg>(value) ? "dmg" : "zip"; }

    bool operator==(const PackageFormat&) const = default;
};

} // namespace tarvo
