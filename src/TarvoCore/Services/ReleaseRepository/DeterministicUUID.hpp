#pragma once

#include "Platform/Uuid.hpp"

#include <string_view>

namespace tarvo {

/// Name-based identifiers that every run and both programs derive alike.
struct DeterministicUUID {
    /// The version-5 (SHA-1) UUID of `name` in `nameSpace`.
    static Uuid v5(const Uuid& nameSpace, std::string_view name) { return Uuid::nameBased(nameSpace, name); }
};

} // namespace tarvo
