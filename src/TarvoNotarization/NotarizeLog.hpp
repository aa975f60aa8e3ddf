#pragma once

#include "Platform/Log.hpp"

namespace tarvo {

/// The log channel "notarize" shared by the Xcode queries, the archive runner and its
/// supervision.
const Log& notarizeLog();

} // namespace tarvo
