/*
 * Changes the resolution stored in an encoded PNG or JPEG without decoding the picture: the file
 * is walked chunk by chunk or segment by segment, and the picture data is copied as it is. Both
 * functions return nothing when the layout is not as expected or the resolution does not fit the
 * format's fields. The read helpers check no bounds, so the walks compare each length with the
 * bytes that remain before using it.
 */
#include "TarvoDMG/ImageDensity.hpp"

#include <array>
#include <cmath>
#include <cstring>

namespace tarvo {

namespace {

using Bytes = ImageDensity::Bytes;

constexpr double centimetresPerInch = 2.54;
constexpr double metresPerInch = 0.0254;

// Each byte passes through uint8_t because char may be signed: 0xFF would otherwise widen to
// 0xFFFFFFFF and overwrite the higher bytes. The caller ensures that four bytes are there.
std::uint32_t readBE32(std::string_view bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

std::size_t readBE16(std::string_view bytes, std::size_t at) {
    return std::size_t(std::uint8_t(bytes[at])) << 8 | std::size_t(std::uint8_t(bytes[at + 1]));
}

void appendBE32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(std::uint8_t(value >> shift));
}

void append(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

/// The CRC-32 that PNG chunks carry (ISO 3309, reflected polynomial 0xEDB88320).
std::uint32_t crc32(const Bytes& bytes, std::size_t from) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i)
        c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

/// A whole number in 1 ... maximum nearest to the value, or nothing.
std::optional<std::uint32_t> field(double value, double maximum) {
    double rounded = std::round(value);
    // Put as a negation so that NaN, which fails every comparison, is turned down too. The test
    // must precede the cast, which is undefined for a value out of range.
    if (!(rounded >= 1 && rounded <= maximum))
        return std::nullopt;
    return std::uint32_t(rounded);
}

struct JfifDensity {
    std::uint8_t unit; // 1: per inch, 2: per centimetre
    std::uint16_t x, y;
};

/// The JFIF unit and values that come nearest to the wanted resolutions.
std::optional<JfifDensity> jfifDensity(double ppiX, double ppiY) {
    std::optional<JfifDensity> best;
    double bestError = 0;
    // Whole numbers per inch or per centimetre round differently: 144 ppi is exact per inch, while
    // 76.2 ppi is 76 per inch but exactly 30 per centimetre. On a tie the inch, tried first,
    // stays.
    for (std::uint8_t unit : {1, 2}) {
        const double perUnit = unit == 1 ? 1 : centimetresPerInch;
        auto x = field(ppiX / perUnit, 65535), y = field(ppiY / perUnit, 65535);
        if (!x || !y)
            continue;
        // The worse of the two axes counts, relative to its wanted value, since both must share
        // one unit.
        double error = std::max(std::abs(*x * perUnit - ppiX) / ppiX, std::abs(*y * perUnit - ppiY) / ppiY);
        if (!best || error < bestError) {
            best = JfifDensity{unit, std::uint16_t(*x), std::uint16_t(*y)};
            bestError = error;
        }
    }
    return best;
}

void writeDensity(Bytes& file, std::size_t segment, const JfifDensity& density) {
    // Offsets count from the marker's 0xFF byte: marker 2, length 2, identifier 5 and version 2
    // put the unit at 11, followed by two big-endian 16-bit values.
    file[segment + 11] = density.unit;
    file[segment + 12] = std::uint8_t(density.x >> 8);
    file[segment + 13] = std::uint8_t(density.x);
    file[segment + 14] = std::uint8_t(density.y >> 8);
    file[segment + 15] = std::uint8_t(density.y);
}

} // namespace

std::optional<Bytes> ImageDensity::png(std::string_view file, double ppiX, double ppiY) {
    static constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    // PNG counts pixels per metre: 144 ppi / 0.0254 is 5669.29, stored as 5669. Its integers end
    // at 2^31 - 1.
    auto perMetreX = field(ppiX / metresPerInch, 0x7FFFFFFF),
         perMetreY = field(ppiY / metresPerInch, 0x7FFFFFFF);
    if (!perMetreX || !perMetreY || file.substr(0, signature.size()) != signature)
        return std::nullopt;

    Bytes out(file.begin(), file.begin() + signature.size());
    bool sawHeader = false, sawEnd = false;
    std::size_t at = signature.size();
    while (!sawEnd) {
        // Length, type and CRC take 12 bytes even in an empty chunk. The test uses the remainder,
        // as at never passes the file's size and the subtraction cannot wrap. A file that ends
        // before IEND fails here.
        if (file.size() - at < 12)
            return std::nullopt;
        const std::uint32_t length = readBE32(file, at);
        if (length > 0x7FFFFFFF || file.size() - at - 12 < length)
            return std::nullopt;
        const std::string_view type = file.substr(at + 4, 4);
        const std::string_view chunk = file.substr(at, 12 + std::size_t(length));
        at += chunk.size();
        if (!sawHeader && type != "IHDR")
            return std::nullopt;
        sawEnd = type == "IEND";
        // An old density is dropped wherever it stands, because PNG allows one pHYs chunk and the
        // new one is already in place.
        if (type == "pHYs")
            continue;
        append(out, chunk);
        if (type == "IHDR" && !sawHeader) {
            // Right behind the header, where it always stands before the image data.
            sawHeader = true;
            // The length covers the data alone: two 4-byte values and the unit byte.
            appendBE32(out, 9);
            const std::size_t start = out.size();
            append(out, "pHYs");
            appendBE32(out, *perMetreX);
            appendBE32(out, *perMetreY);
            out.push_back(1); // the unit is the metre
            // The CRC covers type and data but not the length, so start was taken after the length
            // was appended.
            appendBE32(out, crc32(out, start));
        }
    }
    append(out, file.substr(at));
    return out;
}

std::optional<Bytes> ImageDensity::jpeg(std::string_view file, double ppiX, double ppiY) {
    auto density = jfifDensity(ppiX, ppiY);
    if (!density || file.size() < 4 || std::uint8_t(file[0]) != 0xFF || std::uint8_t(file[1]) != 0xD8)
        return std::nullopt;

    // A full copy, patched in place: offsets found in file hold for out only while nothing is
    // inserted, so a new header has to wait until after the loop.
    Bytes out(file.begin(), file.end());
    bool patched = false;
    // The segments ahead of the compressed data; every JFIF header among them is rewritten.
    for (std::size_t at = 2;;) {
        if (file.size() - at < 4 || std::uint8_t(file[at]) != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = std::uint8_t(file[at + 1]);
        if (marker == 0xFF) {
            ++at; // a fill byte
            continue;
        }
        if (marker == 0xDA) // start of scan
            break;
        // These markers carry no length, so there is nothing to step over them by.
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            return std::nullopt;
        // The length counts its own two bytes but not the marker: a length of 16 puts the next
        // marker 18 bytes on.
        const std::size_t length = readBE16(file, at + 2);
        if (length < 2 || file.size() - at - 2 < length)
            return std::nullopt;
        // The view's length is given because the identifier ends in a zero byte, at which a plain
        // literal would be cut. A length of 16 ensures that the density fields exist.
        if (marker == 0xE0 && length >= 16 && file.substr(at + 4, 5) == std::string_view("JFIF\0", 5)) {
            writeDensity(out, at, *density);
            patched = true;
        }
        at += 2 + length;
    }
    if (!patched) {
        // A complete 18-byte segment: length 16, version 1.1, five zero bytes for writeDensity to
        // fill, and a thumbnail size of 0 by 0.
        Bytes header{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0x00, 0x00};
        writeDensity(header, 0, *density);
        // Directly behind the two-byte start marker, where JFIF wants its header, ahead of any
        // other segment.
        out.insert(out.begin() + 2, header.begin(), header.end());
    }
    return out;
}

} // namespace tarvo
