#pragma once

#include <string>
#include <vector>

namespace tarvo {

/// Options whose values are secrets (update keys, App Store Connect keys, S3 secrets).
namespace SecretArguments {

bool isSecretOption(const std::string& name);

/// `text` (a parser's error, say) with every value given to a secret option in `arguments`
/// replaced by "(hidden)", whether it followed the option or came after "=".
std::string redacted(std::string text, const std::vector<std::string>& arguments);

} // namespace SecretArguments

} // namespace tarvo
