// Reader of the binary form: "bplist00", the objects, a table of their offsets and a 32-byte
// trailer. Every offset, count and reference comes from the file, so each one is checked
// before use; sizes are computed in 64 bits and compared without overflow.

#include "Platform/PropertyList.hpp"
#include "Platform/PropertyListBudget.hpp"
#include "Platform/PropertyListUnicode.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace tarvo {
namespace {

constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;

// Reads depth first from the top object: readObject resolves a reference to a marker byte and
// decodes a scalar on the spot, or calls readContainer, which calls readObject for its children.
// An object referenced from several places is decoded anew for each, as the tree has no sharing.
class BinaryReader {
public:
    // Shared objects can make a small file stand for an enormous tree: the tree is charged as
    // it is built.
    explicit BinaryReader(std::span<const std::uint8_t> bytes)
        : bytes_(bytes),
          budget_(bytes.size(), PropertyListError::Kind::invalidBinary,
                  "Binary property list is invalid: its shared objects expand beyond a sane size") {}

    PropertyList read() {
        // Must come first: it sets and bounds the fields the rest relies on. By the next line the
        // object count is known to fit the file, so the flags cannot ask for an absurd amount of
        // memory.
        readTrailer();
        onPath_.assign(objectCount_, false);
        // Containers charge for their children; the top object has no parent, so it is charged
        // here.
        budget_.spend(1, plist::Budget::elementCost);
        return readObject(topObject_, 0);
    }

private:
    // Being noreturn, it can end a function that returns a value, as in readInteger and readReal.
    [[noreturn]] static void fail(const std::string& detail) {
        throw PropertyListError(PropertyListError::Kind::invalidBinary,
                                "Binary property list is invalid: " + detail);
    }

    // Does no bounds check of its own: callers check the range first. The width may be at most 8,
    // or the leading bytes would be shifted out. Bytes 01 2C with width 2 give 1 * 256 + 44 = 300.
    std::uint64_t bigEndian(std::size_t offset, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < width; ++index)
            value = value << 8 | bytes_[offset + index];
        return value;
    }

    void readTrailer() {
        // Also keeps the subtraction that locates the trailer from wrapping around.
        if (bytes_.size() < headerSize + trailerSize)
            fail("the file is too short for its trailer");
        if (std::memcmp(bytes_.data(), "bplist00", headerSize) != 0)
            throw PropertyListError(PropertyListError::Kind::unsupported,
                                    "Binary property list has an unsupported version");
        const std::size_t trailer = bytes_.size() - trailerSize;
        offsetSize_ = bytes_[trailer + 6];
        referenceSize_ = bytes_[trailer + 7];
        objectCount_ = bigEndian(trailer + 8, 8);
        topObject_ = bigEndian(trailer + 16, 8);
        const std::uint64_t tableOffset = bigEndian(trailer + 24, 8);

        // Both sizes serve as widths for bigEndian and as divisors in later checks, so zero must
        // be refused as well as anything above 8.
        if (offsetSize_ < 1 || offsetSize_ > 8)
            fail("offset size out of range");
        if (referenceSize_ < 1 || referenceSize_ > 8)
            fail("object reference size out of range");
        if (objectCount_ == 0)
            fail("no objects");
        if (topObject_ >= objectCount_)
            fail("top object out of range");
        // The table must start after at least one byte of objects and no later than the trailer;
        // the next check subtracts on the strength of that.
        if (tableOffset <= headerSize || tableOffset > trailer)
            fail("offset table out of range");
        // Divides instead of multiplying, since a huge count times the offset size could wrap and
        // pass. With 10 bytes of table and 2-byte offsets, 5 objects fit and 6 are refused.
        if (objectCount_ > (trailer - tableOffset) / offsetSize_)
            fail("offset table overlaps the trailer");
        tableOffset_ = static_cast<std::size_t>(tableOffset);
    }

    std::size_t objectOffset(std::uint64_t reference) const {
        if (reference >= objectCount_)
            fail("object reference out of range");
        // The multiplication cannot overflow, because the reference is below a count whose whole
        // table was found to fit before the trailer.
        const std::uint64_t offset =
            bigEndian(tableOffset_ + static_cast<std::size_t>(reference) * offsetSize_, offsetSize_);
        // Confines objects to the area between header and table, so the caller can read the marker
        // byte without another check.
        if (offset < headerSize || offset >= tableOffset_)
            fail("object offset out of range");
        return static_cast<std::size_t>(offset);
    }

    /// Bytes left between `offset` and the offset table, where every object must end.
    std::size_t available(std::size_t offset) const { return tableOffset_ - offset; }

    void need(std::size_t offset, std::uint64_t count, std::uint64_t width) const {
        // Rounding down is what is wanted: 7 bytes left hold 3 items of width 2, so 4 fail. The
        // offset must not lie past the table, or available() wraps; callers step forward only over
        // bytes already checked.
        if (count > available(offset) / width)
            fail("object runs past the end of the object area");
    }

    /// The element count of a marker whose low nibble is `low`, and where the payload starts.
    std::pair<std::uint64_t, std::size_t> readCount(std::size_t offset, std::uint8_t low) const {
        const std::size_t next = offset + 1;
        // A low nibble of 15 means the count follows as an integer object of its own. For 5F 10 14
        // the marker 10 announces one byte, 14 hex is 20, and the payload starts three bytes after
        // the string's marker.
        if (low != 0x0F)
            return {low, next};
        need(next, 1, 1);
        const std::uint8_t marker = bytes_[next];
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3)
            fail("invalid count");
        const std::size_t width = std::size_t{1} << (marker & 0x0F);
        need(next + 1, width, 1);
        const std::uint64_t count = bigEndian(next + 1, width);
        // Eight-byte integers are signed in this format, as readInteger treats them, so a set top
        // bit would mean a negative count.
        if (width == 8 && count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail("invalid count");
        return {count, next + 1 + width};
    }

    // Called before the payload is copied, and again for every further reference to the same
    // object, since each makes another copy.
    void spendPayload(std::uint64_t size) { budget_.spend(size); }

    PropertyList readInteger(std::size_t offset, std::uint8_t low) const {
        if (low > 4)
            fail("invalid integer size");
        // The nibble is a power of two: 0 to 4 stand for 1, 2, 4, 8 and 16 bytes.
        const std::size_t width = std::size_t{1} << low;
        need(offset + 1, width, 1);
        // Integers below eight bytes are unsigned: a single FF is 255, while eight bytes of FF are
        // -1.
        if (width < 8)
            return PropertyList::integer(static_cast<std::int64_t>(bigEndian(offset + 1, width)));
        if (width == 8)
            return PropertyList::integer(static_cast<std::int64_t>(bigEndian(offset + 1, 8)));
        // Sixteen bytes hold a signed 128-bit number; only the 64-bit range, signed or not, is kept.
        const std::uint64_t high = bigEndian(offset + 1, 8);
        const std::uint64_t lowHalf = bigEndian(offset + 9, 8);
        if (high == 0)
            return PropertyList::unsignedInteger(lowHalf);
        // The top bit of the low half must agree with the sign. Without that test -2^64, whose low
        // half is zero, would be read as 0.
        if (high == ~std::uint64_t{0} && (lowHalf >> 63) != 0)
            return PropertyList::integer(static_cast<std::int64_t>(lowHalf));
        fail("integer out of range");
    }

    double readDouble(std::size_t offset) const {
        need(offset, 8, 1);
        return std::bit_cast<double>(bigEndian(offset, 8));
    }

    PropertyList readReal(std::size_t offset, std::uint8_t low) const {
        if (low == 2) {
            need(offset + 1, 4, 1);
            // Four-byte reals widen to double exactly, so 0.1 stored as a float reads as about
            // 0.1000000015.
            return PropertyList::real(
                std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(offset + 1, 4))));
        }
        if (low == 3)
            return PropertyList::real(readDouble(offset + 1));
        fail("invalid real size");
    }

    std::string readString(std::size_t offset, std::uint8_t marker) {
        const auto [count, start] = readCount(offset, marker & 0x0F);
        if ((marker & 0xF0) == 0x50) {
            need(start, count, 1);
            spendPayload(count);
            std::string text(reinterpret_cast<const char*>(bytes_.data() + start),
                             static_cast<std::size_t>(count));
            // The rest of the tree holds UTF-8, which plain ASCII already is; a higher byte would
            // enter it unconverted.
            if (!plist::isAscii(text))
                fail("an ASCII string holds a byte above 127");
            return text;
        }
        // Here the count is in 16-bit units, not bytes. Checking it first bounds it by half the
        // object area, so the multiplication by five below stays far from overflow.
        need(start, count, 2);
        // The UTF-16 units while they are converted, and up to three bytes of UTF-8 for each.
        spendPayload(count * 5);
        std::u16string units(static_cast<std::size_t>(count), u'\0');
        for (std::size_t index = 0; index < units.size(); ++index)
            units[index] = static_cast<char16_t>(bigEndian(start + index * 2, 2));
        std::optional<std::string> text = plist::utf16ToUtf8(units);
        if (!text)
            fail("a UTF-16 string holds an unpaired surrogate");
        return std::move(*text);
    }

    std::vector<std::uint64_t> readReferences(std::size_t start, std::uint64_t count) const {
        // Checked before the vector is allocated, so a false count of billions fails here. The
        // references themselves are checked when objectOffset resolves them.
        need(start, count, referenceSize_);
        std::vector<std::uint64_t> references(static_cast<std::size_t>(count));
        for (std::size_t index = 0; index < references.size(); ++index)
            references[index] = bigEndian(start + index * referenceSize_, referenceSize_);
        return references;
    }

    // The depth is the number of containers around this object. It grows only on entering another
    // container, so a scalar inside the deepest permitted one is still accepted.
    PropertyList readObject(std::uint64_t reference, int depth) {
        const std::size_t offset = objectOffset(reference);
        const std::uint8_t marker = bytes_[offset];
        const std::uint8_t low = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return PropertyList::boolean(marker == 0x09);
            if (marker == 0x00)
                throw PropertyListError(PropertyListError::Kind::unsupported,
                                        "Binary property list holds a null value");
            fail("unknown object type");
        case 0x1:
            return readInteger(offset, low);
        case 0x2:
            return readReal(offset, low);
        case 0x3:
            if (marker != 0x33)
                fail("unknown object type");
            return PropertyList::date(PropertyList::Date{readDouble(offset + 1)});
        case 0x4: {
            const auto [count, start] = readCount(offset, low);
            need(start, count, 1);
            spendPayload(count);
            const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(start);
            return PropertyList::data(PropertyList::Data(first, first + static_cast<std::ptrdiff_t>(count)));
        }
        case 0x5:
        case 0x6:
            return PropertyList::string(readString(offset, marker));
        case 0x8:
            throw PropertyListError(PropertyListError::Kind::unsupported,
                                    "Binary property list holds a keyed-archive reference");
        case 0xA:
        case 0xD:
            return readContainer(reference, offset, marker, depth + 1);
        case 0xC:
            throw PropertyListError(PropertyListError::Kind::unsupported, "Binary property list holds a set");
        default:
            fail("unknown object type");
        }
    }

    PropertyList readContainer(std::uint64_t reference, std::size_t offset, std::uint8_t marker, int depth) {
        // The flag is set only while the container's children are being read. Meeting it set means
        // the container is its own ancestor; one that is merely shared by siblings passes. The
        // index is in range because readObject has already resolved the reference.
        if (onPath_[reference])
            throw PropertyListError(PropertyListError::Kind::cyclic,
                                    "Binary property list is invalid: a container contains itself");
        if (depth > PropertyList::maxDepth)
            throw PropertyListError(PropertyListError::Kind::tooDeep, "Property list is nested too deeply");
        const auto [count, start] = readCount(offset, marker & 0x0F);
        const bool isDictionary = (marker >> 4) == 0xD;
        // A dictionary needs two references per entry. With 11 bytes left and 2-byte references,
        // 11 / 2 / 2 allows 2 entries, so 3 are refused. This also keeps count * 2 from wrapping.
        if (isDictionary && count > available(start) / referenceSize_ / 2)
            fail("object runs past the end of the object area");
        const std::vector<std::uint64_t> references = readReferences(start, isDictionary ? count * 2 : count);
        // Charged before the children are reserved or read, and once per visit, so nested sharing
        // that doubles the tree at each level adds up here.
        budget_.spend(count, isDictionary ? plist::Budget::entryCost : plist::Budget::elementCost);

        onPath_[reference] = true;
        PropertyList result;
        if (isDictionary) {
            std::vector<PropertyList::Dictionary::Entry> entries;
            entries.reserve(static_cast<std::size_t>(count));
            for (std::size_t index = 0; index < count; ++index) {
                PropertyList key = readObject(references[index], depth);
                // Guarantees that asString() below is not null.
                if (key.kind() != PropertyList::Kind::string)
                    fail("a dictionary key is not a string");
                // All key references come first, then all values in the same order: with 3
                // entries, key 1 pairs with reference 4.
                entries.emplace_back(std::move(*key.asString()),
                                     readObject(references[static_cast<std::size_t>(count) + index], depth));
            }
            result = PropertyList::dictionary(PropertyList::Dictionary::fromEntries(std::move(entries)));
        } else {
            PropertyList::Array elements;
            elements.reserve(static_cast<std::size_t>(count));
            for (std::uint64_t element : references)
                elements.push_back(readObject(element, depth));
            result = PropertyList::array(std::move(elements));
        }
        // Cleared so that a later sibling may refer to the same container. After an exception it
        // stays set, which does not matter as the reader is dropped.
        onPath_[reference] = false;
        return result;
    }

    // Borrowed from the caller, so the bytes must outlive the reader.
    std::span<const std::uint8_t> bytes_;
    std::size_t offsetSize_ = 0;
    std::size_t referenceSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t topObject_ = 0;
    std::size_t tableOffset_ = 0;
    // One flag per object index, set for the containers between the top object and the one being
    // read.
    std::vector<bool> onPath_;
    plist::Budget budget_;
};

} // namespace

PropertyList PropertyList::readBinary(std::span<const std::uint8_t> bytes) {
    // The reader lives for this one call, and strings and data are copied out of the input, so the
    // returned tree does not depend on the bytes afterwards.
    return BinaryReader(bytes).read();
}

} // namespace tarvo
