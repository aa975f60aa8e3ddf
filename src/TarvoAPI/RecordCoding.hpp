#pragma once

// What the service's request and response records are built from: the strict JSON layer with
// the platform's UUIDs, URLs and dates, and secrets that have no text form.

#include "Models/Secret.hpp"
#include "Platform/JsonCoding.hpp"
#include "Platform/Url.hpp"

#include <chrono>

namespace tarvo {

using ServiceDate = std::chrono::system_clock::time_point;

} // namespace tarvo
