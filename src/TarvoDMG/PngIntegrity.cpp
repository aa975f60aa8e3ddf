/*
 * Walks a PNG chunk by chunk, comparing checksums and inflating the picture data into a buffer
 * that is overwritten each round, since only the byte count matters. The header chunk gives the
 * count to expect. The walk stops at the first fault or at the end chunk, and the zlib stream is
 * released before the totals are judged.
 */
#include "TarvoDMG/PngIntegrity.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace tarvo::PngIntegrity {

namespace {

constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
const std::string damaged = "its picture data is damaged or cut short";

std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

/// The bytes the picture data inflates to without interlacing: a filter byte and the packed
/// samples of each row; nothing for an interlaced picture or an unknown colour type.
std::optional<std::uint64_t> expectedSize(std::string_view header) {
    // The caller passes a header of exactly 13 bytes, so the reads up to index 12 stay inside it.
    const std::uint64_t width = bigEndian(header, 0), height = bigEndian(header, 4);
    const unsigned depth = static_cast<unsigned char>(header[8]);
    const unsigned colour = static_cast<unsigned char>(header[9]);
    const unsigned interlace = static_cast<unsigned char>(header[12]);
    const unsigned channels = colour == 0   ? 1
                              : colour == 2 ? 3
                              : colour == 3 ? 1
                              : colour == 4 ? 2
                              : colour == 6 ? 4
                                            : 0;
    if (channels == 0 || interlace != 0)
        return std::nullopt;
    // Adding 7 rounds a partly filled last byte up. Three rows of 10 RGB pixels at 8 bits take 240
    // bits, so 30 bytes and a filter byte each: 3 x 31 = 93.
    return height * (1 + (width * channels * depth + 7) / 8);
}

} // namespace

std::optional<std::string> damage(std::string_view bytes) {
    if (!bytes.starts_with(signature))
        return std::nullopt;
    z_stream stream{};
    // A zlib that cannot start says nothing about the file, so no damage is reported.
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    std::array<unsigned char, 65536> sink{};
    std::optional<std::uint64_t> expected;
    std::uint64_t inflated = 0;
    bool ended = false, sawHeader = false, sawEnd = false;
    std::optional<std::string> wrong;
    for (std::size_t at = signature.size(); !wrong && !sawEnd;) {
        // Length, type and checksum take 12 bytes even in an empty chunk. A file that runs out
        // before its end chunk is caught here too, and the subtraction in the length test below
        // cannot wrap.
        if (bytes.size() - at < 12) {
            wrong = damaged;
            break;
        }
        const std::uint32_t length = bigEndian(bytes, at);
        if (length > bytes.size() - at - 12) {
            wrong = damaged;
            break;
        }
        const std::string_view type = bytes.substr(at + 4, 4);
        const std::string_view data = bytes.substr(at + 8, length);
        // The checksum covers the type and the data but not the length field, hence the start at 4
        // and the 4 extra bytes.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), static_cast<uInt>(length + 4)));
        if (crc != bigEndian(bytes, at + 8 + length)) {
            wrong = damaged;
            break;
        }
        if (type == "IHDR" && length == 13) {
            sawHeader = true;
            expected = expectedSize(data);
        } else if (type == "IDAT" && !ended) {
            // One compressed stream may run across several IDAT chunks, so the same z_stream goes
            // on and each chunk only supplies more input.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            stream.avail_in = static_cast<uInt>(data.size());
            while (stream.avail_in > 0 && !ended) {
                stream.next_out = sink.data();
                stream.avail_out = static_cast<uInt>(sink.size());
                const int result = inflate(&stream, Z_NO_FLUSH);
                inflated += sink.size() - stream.avail_out;
                if (result == Z_STREAM_END)
                    ended = true;
                else if (result != Z_OK || (expected && inflated > *expected)) {
                    wrong = damaged;
                    break;
                }
            }
        } else if (type == "IEND") {
            sawEnd = true;
        }
        at += 12 + length;
    }
    inflateEnd(&stream);
    // Without an expected size, as for an interlaced picture, reaching the end of the compressed
    // stream is enough.
    if (!wrong && (!sawHeader || !ended || (expected && inflated != *expected)))
        wrong = damaged;
    return wrong;
}

} // namespace tarvo::PngIntegrity
