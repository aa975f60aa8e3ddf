#pragma once

#include <cstdint>
#include <string>

namespace tarvo::dsstore {

/// Where one item's icon stands: its centre in window points.
struct IconPlacement {
    std::string filename;
    std::int64_t x = 0;
    std::int64_t y = 0;

    friend bool operator==(const IconPlacement&, const IconPlacement&) = default;
};

} // namespace tarvo::dsstore
