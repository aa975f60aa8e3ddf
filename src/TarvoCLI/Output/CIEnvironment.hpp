#pragma once

#include "Platform/Process.hpp"

namespace tarvo {

/// Whether the run is under continuous integration, where nobody answers questions.
namespace CIEnvironment {

/// True exactly when "CI" is set to "true", "1" or "yes", in any case, untrimmed.
bool isActive(const Environment& environment);

} // namespace CIEnvironment

} // namespace tarvo
