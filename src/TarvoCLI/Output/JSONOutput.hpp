#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace tarvo {

/// The one encoding of every JSON line the program writes: keys sorted, slashes as they are,
/// one line when standard output is a pipe or a file, indented when it is a terminal.
namespace JSONOutput {

std::string encode(const nlohmann::json& value, bool pretty);

} // namespace JSONOutput

} // namespace tarvo
