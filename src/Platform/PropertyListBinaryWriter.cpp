// Writer of the binary form. Equal scalars (and equal keys) are written once and referenced
// from every place they occur; containers are written once per occurrence.

#include "Platform/PropertyList.hpp"
#include "Platform/PropertyListUnicode.hpp"

#include <bit>
#include <limits>
#include <unordered_map>

namespace tarvo {
namespace {

// Gives the fewest bytes, 1 to 8, that hold the value: 255 needs 1, 256 needs 2, 65536 needs 3,
// and zero still takes 1. The test width < 8 must come first, because shifting a 64-bit value by
// 64 is undefined.
std::size_t bytesFor(std::uint64_t value) {
    std::size_t width = 1;
    while (width < 8 && (value >> (width * 8)) != 0)
        ++width;
    return width;
}

// Highest byte first, so 0x0102 at width 2 gives 01 02. Bits above the width are dropped, so
// callers pick a width that fits. The cast suits both byte vectors and strings.
template <typename Bytes> void appendBigEndian(Bytes& out, std::uint64_t value, std::size_t width) {
    for (std::size_t index = width; index-- > 0;)
        out.push_back(static_cast<typename Bytes::value_type>((value >> (index * 8)) & 0xFF));
}

void append(std::vector<std::uint8_t>& out, const std::string& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

[[noreturn]] void notWritable(const std::string& detail) {
    throw PropertyListError(PropertyListError::Kind::notWritable,
                            "Cannot write binary property list: " + detail);
}

// Works in two passes: add() numbers the whole tree into objects_, then write() lays those objects
// out. The members keep their contents afterwards, so one instance serves one write; a second tree
// would be numbered behind the first.
class BinaryWriter {
public:
    std::vector<std::uint8_t> write(const PropertyList& root) {
        add(root, 0);
        // References are object numbers, so the highest number sets their width: 256 objects end
        // at 255 and need 1 byte, 257 need 2. This has to wait until the tree is numbered; the
        // root guarantees at least one object.
        referenceSize_ = bytesFor(objects_.size() - 1);

        std::vector<std::uint8_t> out;
        append(out, "bplist00");
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const Object& object : objects_) {
            // Offsets count from the start of the output, header included, and follow object
            // order, so entry n of the table locates object n.
            offsets.push_back(out.size());
            if (object.scalar) {
                append(out, *object.scalar);
                continue;
            }
            append(out, object.marker);
            for (std::uint64_t reference : object.references)
                appendBigEndian(out, reference, referenceSize_);
        }
        const std::uint64_t tableOffset = out.size();
        // The table starts after the last object, so its own offset is the largest and a width
        // that holds it holds the others too.
        const std::size_t offsetSize = bytesFor(tableOffset);
        for (std::uint64_t offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        // The trailer has a fixed size of 32 bytes (6 + 1 + 1 + 8 + 8 + 8), which lets a reader
        // find it from the end of the data.
        out.insert(out.end(), 6, 0); // five unused bytes and the sort version
        out.push_back(static_cast<std::uint8_t>(offsetSize));
        out.push_back(static_cast<std::uint8_t>(referenceSize_));
        appendBigEndian(out, objects_.size(), 8);
        appendBigEndian(out, 0, 8); // the root is the first object
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    // Exactly one half is in use, and a null scalar means a container. The pointer refers to a key
    // inside uniqued_; unordered_map keeps its elements in place when it rehashes, so it stays
    // valid while the table grows.
    struct Object {
        // A scalar's complete encoding, held once in the uniquing table...
        const std::string* scalar = nullptr;
        // ...or a container's marker and count, and the references that follow them.
        std::string marker;
        std::vector<std::uint64_t> references;
    };

    // Counts up to 14 fit in the low half of the marker: an array of 3 is A3. Larger ones put F
    // there and append the count as an integer object: 20 ASCII characters give 5F 10 14.
    static void appendMarker(std::string& out, std::uint8_t type, std::uint64_t count) {
        if (count < 0x0F) {
            out.push_back(static_cast<char>(type << 4 | count));
            return;
        }
        out.push_back(static_cast<char>(type << 4 | 0x0F));
        // Integer widths are stored as a power of two, so 3 bytes round up to 4: a count of 70000
        // is written in 4 bytes behind 12.
        const std::size_t width = std::bit_ceil(bytesFor(count));
        out.push_back(static_cast<char>(0x10 | std::countr_zero(width)));
        appendBigEndian(out, count, width);
    }

    // Serves string values and dictionary keys alike. The count is in characters for ASCII and in
    // 16-bit units otherwise: "é" is 61 00 E9, and a character outside the basic plane counts as
    // 2.
    static std::string encodeString(const std::string& text) {
        std::string out;
        if (plist::isAscii(text)) {
            appendMarker(out, 0x5, text.size());
            out += text;
            return out;
        }
        const std::optional<std::u16string> units = plist::utf8ToUtf16(text);
        if (!units)
            notWritable("a string is not valid UTF-8");
        appendMarker(out, 0x6, units->size());
        for (char16_t unit : *units)
            appendBigEndian(out, unit, 2);
        return out;
    }

    // Negative numbers take the full eight bytes, in two's complement: -1 is 13 followed by eight
    // FF bytes.
    static std::string encodeInteger(const PropertyList& value) {
        std::string out;
        if (auto number = value.asInteger(); number && *number < 0) {
            out.push_back(0x13);
            appendBigEndian(out, static_cast<std::uint64_t>(*number), 8);
            return out;
        }
        const std::uint64_t number = *value.asUnsignedInteger();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            // Eight bytes read back as signed, so larger numbers take the sixteen-byte form.
            out.push_back(0x14);
            appendBigEndian(out, 0, 8);
            appendBigEndian(out, number, 8);
            return out;
        }
        // From here the number fits in 63 bits and takes the shortest power-of-two width: 200 is
        // 10 C8, 70000 is 12 00 01 11 70.
        const std::size_t width = std::bit_ceil(bytesFor(number));
        out.push_back(static_cast<char>(0x10 | std::countr_zero(width)));
        appendBigEndian(out, number, width);
        return out;
    }

    // The result is also the uniquing key. It starts with the type marker, so integer 1 (10 01)
    // and real 1.0 (23 3F F0 ...) stay separate objects. Reals are compared by their bits, which
    // keeps 0.0 and -0.0 apart.
    static std::string encodeScalar(const PropertyList& value) {
        std::string out;
        switch (value.kind()) {
        case PropertyList::Kind::string:
            return encodeString(*value.asString());
        case PropertyList::Kind::integer:
            return encodeInteger(value);
        case PropertyList::Kind::real:
            out.push_back(0x23);
            appendBigEndian(out, std::bit_cast<std::uint64_t>(*value.asReal()), 8);
            return out;
        case PropertyList::Kind::boolean:
            out.push_back(*value.asBoolean() ? 0x09 : 0x08);
            return out;
        case PropertyList::Kind::date:
            out.push_back(0x33);
            appendBigEndian(out, std::bit_cast<std::uint64_t>(value.asDate()->secondsSinceReferenceDate), 8);
            return out;
        case PropertyList::Kind::data: {
            const PropertyList::Data& bytes = *value.asData();
            appendMarker(out, 0x4, bytes.size());
            out.append(bytes.begin(), bytes.end());
            return out;
        }
        case PropertyList::Kind::array:
        case PropertyList::Kind::dictionary:
            break;
        }
        notWritable("unexpected value");
    }

    std::uint64_t addScalar(std::string encoded) {
        // The next free number is offered along with the encoding. If the encoding is already
        // known, nothing is inserted and the earlier number comes back; otherwise the object must
        // be pushed at once so that number and index agree.
        auto [place, added] = uniqued_.try_emplace(std::move(encoded), objects_.size());
        if (added)
            objects_.push_back(Object{&place->first, {}, {}});
        return place->second;
    }

    // Returns the object number of the value. The depth counts enclosing containers, so a root
    // container has depth 0 and scalars are not checked against the limit.
    std::uint64_t add(const PropertyList& value, int depth) {
        const PropertyList::Kind kind = value.kind();
        if (kind != PropertyList::Kind::array && kind != PropertyList::Kind::dictionary)
            return addScalar(encodeScalar(value));
        if (depth + 1 > PropertyList::maxDepth)
            throw PropertyListError(PropertyListError::Kind::tooDeep, "Property list is nested too deeply");

        // The slot is taken before the children are visited, which makes the root object 0. For
        // ["a", "a"] the array is 0, the string is 1, and the references are 1, 1.
        const std::size_t index = objects_.size();
        objects_.push_back(Object{});
        std::vector<std::uint64_t> references;
        std::uint64_t count = 0;
        if (const PropertyList::Array* elements = value.asArray()) {
            count = elements->size();
            for (const PropertyList& element : *elements)
                references.push_back(add(element, depth + 1));
            // The object is looked up by index again because adding children may have reallocated
            // objects_; a reference taken earlier would dangle.
            appendMarker(objects_[index].marker, 0xA, count);
        } else {
            const PropertyList::Dictionary& entries = *value.asDictionary();
            count = entries.size();
            // The format wants all key references first, then all value references in the same
            // order. The count is of pairs: {a: 1, b: 2} gives D2 followed by four references.
            for (const auto& entry : entries)
                references.push_back(addScalar(encodeString(entry.first)));
            for (const auto& entry : entries)
                references.push_back(add(entry.second, depth + 1));
            appendMarker(objects_[index].marker, 0xD, count);
        }
        objects_[index].references = std::move(references);
        return index;
    }

    std::vector<Object> objects_;
    // Maps a scalar's encoding to its object number. Entries must not be erased while objects_
    // points at their keys.
    std::unordered_map<std::string, std::uint64_t> uniqued_;
    std::size_t referenceSize_ = 1;
};

} // namespace

std::vector<std::uint8_t> PropertyList::toBinary() const { return BinaryWriter().write(*this); }

} // namespace tarvo
