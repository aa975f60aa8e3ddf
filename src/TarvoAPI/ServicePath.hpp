#pragma once

// How caller data goes into the service's URLs. Kept private to the service client.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::servicePath {

/// One path segment: every byte outside RFC 3986's unreserved set is percent-encoded, so "/"
/// cannot split the segment; "." and ".." are encoded too, so nothing on the way can read them
/// as dot segments.
std::string segment(std::string_view text);

/// A query value (or name): everything outside the unreserved set, "+" and " " included.
std::string queryValue(std::string_view text);

/// "?name=value&..." in the given order, or "" for no items (no "?").
std::string query(const std::vector<std::pair<std::string, std::string>>& items);

} // namespace tarvo::servicePath
