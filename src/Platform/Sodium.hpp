#pragma once

namespace tarvo {

/// Initialises libsodium once for the process; throws tarvo::Error when it cannot start.
/// Call before any libsodium function.
void ensureSodium();

} // namespace tarvo
