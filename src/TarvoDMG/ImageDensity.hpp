#pragma once
// Internal to the module: declaring a picture's resolution without touching its pixels.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvo {

/// Rewrites the resolution that an encoded picture declares, leaving the encoded pixels as they
/// are, for the formats whose headers carry it in a field of their own. Each function gives
/// nothing when the bytes are not a well-formed file of its format or the resolution cannot be
/// declared there; the caller then encodes the picture anew.
class ImageDensity {
public:
    using Bytes = std::vector<std::uint8_t>;

    /// A PNG whose pHYs chunk declares the resolutions (pixels per inch), in place of any it had.
    static std::optional<Bytes> png(std::string_view file, double pixelsPerInchX, double pixelsPerInchY);

    /// A JPEG whose JFIF header declares the resolutions, as close as its whole-number fields
    /// allow: per inch, or per centimetre when that comes nearer. A file without a JFIF header
    /// gets one in front of its other segments.
    static std::optional<Bytes> jpeg(std::string_view file, double pixelsPerInchX, double pixelsPerInchY);
};

} // namespace tarvo
