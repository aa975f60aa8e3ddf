#pragma once

// What reading one property list may cost in memory. The readers charge every value as it is
// placed in its container and every string and data byte; the whole tree may take a small
// multiple of the bytes read plus a floor, so shared objects (binary) or long runs of small
// elements cannot make a small file stand for an enormous tree.

#include "Platform/PropertyList.hpp"
#include "Platform/PropertyListError.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace tarvo::plist {

class Budget {
public:
    static constexpr std::uint64_t factor = 16;
    static constexpr std::uint64_t floor = std::uint64_t(8) << 20;
    /// What one element takes in an array and one entry in a dictionary, key included.
    static constexpr std::uint64_t elementCost = sizeof(PropertyList);
    static constexpr std::uint64_t entryCost = sizeof(PropertyList::Dictionary::Entry);

    Budget(std::uint64_t inputBytes, PropertyListError::Kind kind, std::string message)
        : left_(inputBytes > (std::numeric_limits<std::uint64_t>::max() - floor) / factor
                    ? std::numeric_limits<std::uint64_t>::max()
                    : inputBytes * factor + floor),
          kind_(kind), message_(std::move(message)) {}

    /// Spends `count` times `each` bytes, or throws once the tree would cost more than allowed.
    void spend(std::uint64_t count, std::uint64_t each = 1) {
        if (each != 0 && count > left_ / each)
            throw PropertyListError(kind_, message_);
        left_ -= count * each;
    }

private:
    std::uint64_t left_;
    PropertyListError::Kind kind_;
    std::string message_;
};

} // namespace tarvo::plist
