#pragma once

// A package's size and how it compares with the previous release's: the text of the size, which
// badge shows ("Smaller", "Larger" or none) and by how much.

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvo {

struct SizeComparison {
    enum class Badge { none, smaller, larger };

    QString size;
    Badge badge = Badge::none;
    /// The larger size minus the smaller, exact for any two sizes (sizes from a service or an
    /// appcast can be anything a 64-bit integer holds, negative ones included).
    std::uint64_t difference = 0;
    /// The popover's three pieces: "This release is ", the difference, and the rest.
    QString differenceText;
    QString popoverTail;
};

SizeComparison compareFileSizes(std::int64_t fileSize, std::optional<std::int64_t> previousFileSize);

/// A byte count as file sizes are shown in the user's locale (decimal units); zero is "Zero KB".
QString byteCountText(std::int64_t bytes);
QString byteCountText(std::uint64_t bytes);

} // namespace tarvo
