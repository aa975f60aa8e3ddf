#pragma once

#include <chrono>

namespace tarvo {

/// For a program that ends without waiting for its work (the desktop's quit): detaches the disk
/// images this process attached and still holds, and removes the private temporary folder for
/// good. Returns by `budget` whatever is left undone, so that a stuck tool cannot hold the end.
void cleanUpBeforeTheProcessEnds(std::chrono::milliseconds budget);

} // namespace tarvo
