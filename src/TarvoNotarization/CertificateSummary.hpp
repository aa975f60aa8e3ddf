#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarvo {

/// The short name of a DER-encoded X.509 certificate's subject, the way the keychain shows it:
/// the common name, else the first other name of the subject. Nothing when the bytes are not a
/// certificate or its subject names nobody.
std::optional<std::string> certificateSubjectSummary(std::span<const std::uint8_t> der);

} // namespace tarvo
