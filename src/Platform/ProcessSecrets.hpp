#pragma once

namespace tarvo {

/// For a program that holds secrets (update keys, the S3 secret, App Store Connect keys), called
/// first thing in main: the process becomes undumpable (no core file, and other processes of the
/// user cannot trace it or read its memory), and the temporary folders that this user's earlier
/// runs left when they crashed or were killed, secrets and all, are removed as far as a fraction
/// of a second allows (EndedRunSweep::atStart; a later start goes on). Never fails.
void protectProcessSecrets() noexcept;

} // namespace tarvo
