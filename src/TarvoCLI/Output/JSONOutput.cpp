#include "TarvoCLI/Output/JSONOutput.hpp"

#include <nlohmann/json.hpp>

namespace tarvo::JSONOutput {

std::string encode(const nlohmann::json& value, bool pretty) {
    // nlohmann keeps object members in a sorted map and never escapes "/". Text that is not
    // UTF-8 (a name read from a file, a tool's output) is written with U+FFFD in place of the
    // bad bytes, so the record is still printed rather than lost.
    return value.dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tarvo::JSONOutput
