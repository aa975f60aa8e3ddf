// The binary reader against files that lie about their own layout.

#include "Platform/PropertyList.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using tarvo::PropertyList;
using Kind = tarvo::PropertyListError::Kind;

namespace {

// Writes the most significant byte first: value 5 with width 2 gives 00 05. Widths above 8 get
// leading zeros, since shifting a 64-bit value by 64 or more is undefined; the nine-byte offset
// case needs this. Width 0 writes nothing.
void appendBigEndian(std::string& out, std::uint64_t value, int width) {
    for (int index = width - 1; index >= 0; --index)
        out.push_back(index < 8 ? static_cast<char>((value >> (index * 8)) & 0xFF) : '\0');
}

/// A file's layout, with every trailer field open to a lie.
struct Layout {
    int offsetSize = 1;
    int referenceSize = 1;
    // An empty optional means the true value, worked out while assembling, so a test sets only the
    // field it wants to falsify.
    std::optional<std::uint64_t> objectCount;
    std::optional<std::uint64_t> topObject;
    std::optional<std::uint64_t> tableOffset;
    std::optional<std::vector<std::uint64_t>> offsets;
};

// Builds header, objects, offset table and trailer in that order. Object references are positions
// in the given vector, and object 0 is the top object unless the lie says otherwise. The lie
// changes only what is written about the layout; the objects themselves are copied as given.
std::string assemble(const std::vector<std::string>& objects, const std::function<void(Layout&)>& lie = {}) {
    Layout layout;
    if (lie)
        lie(layout);
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects) {
        // The offset is taken before the object is appended, so it points at the marker byte; the
        // first object is at 8, just after the signature.
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    for (std::uint64_t offset : layout.offsets.value_or(offsets))
        appendBigEndian(out, offset, layout.offsetSize);
    // The trailer is 32 bytes: six unused ones, two sizes of one byte each and three numbers of
    // eight bytes.
    out.append(6, '\0');
    out.push_back(static_cast<char>(layout.offsetSize));
    out.push_back(static_cast<char>(layout.referenceSize));
    appendBigEndian(out, layout.objectCount.value_or(objects.size()), 8);
    appendBigEndian(out, layout.topObject.value_or(0), 8);
    appendBigEndian(out, layout.tableOffset.value_or(table), 8);
    return out;
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values)
        out.push_back(static_cast<char>(value));
    // Values are narrowed to one byte each, so -1 in the tables below is 0xFF.
    return out;
}

/// A chain of `length` one-element arrays, each holding the next, ending in an integer.
std::string chain(int length) {
    std::vector<std::string> objects;
    for (int index = 0; index < length; ++index) {
        // In a marker the high half is the type and the low half the count, so 0xA1 is an array of
        // one element. Its reference is two bytes wide to match the referenceSize set below, which
        // lets a chain pass 256 objects.
        std::string object = bytes({0xA1});
        appendBigEndian(object, index + 1, 2);
        objects.push_back(object);
    }
    objects.push_back(bytes({0x10, 0x00}));
    return assemble(objects, [](Layout& layout) {
        // Objects here take three bytes each, so their offsets soon outgrow a single byte.
        layout.offsetSize = 4;
        layout.referenceSize = 2;
    });
}

/// Arrays that each hold the next one twice: a small file for an enormous tree.
std::string doubling(int length) {
    // Every level doubles the leaves: length 3 gives 8 of them from four objects, and length 60
    // would give 2^60 from 61 objects. References and offsets stay one byte wide, which suits
    // short lengths only: at 60 the last object starts at 8 + 3 * 60 = 188.
    std::vector<std::string> objects;
    for (int index = 0; index < length; ++index)
        objects.push_back(bytes({0xA2, index + 1, index + 1}));
    objects.push_back(bytes({0x10, 0x00}));
    return assemble(objects);
}

struct Corrupt {
    const char* fault;
    std::string file;
    Kind kind;
};

// Object 0 is an array whose one reference names object 1, the integer 5. The file takes 8 + 4 + 2
// + 32 = 46 bytes.
std::string valid() { return assemble({bytes({0xA1, 0x01}), bytes({0x10, 0x05})}); }

// Each row breaks one thing and names the error kind it must give, so a file refused for the wrong
// reason still fails. A low half of 0xF in a marker means that the count follows as an integer
// object: 0xAF 0x13 is an array with an eight-byte count, and 0x5F 0x13 with eight bytes of 0xFF
// is a string with the count -1.
std::vector<Corrupt> corruptFiles() {
    // Cutting 16 of the 46 bytes leaves 30, fewer than the trailer needs on its own.
    const std::string good = valid();
    // A well-formed eight-byte integer of value 1. It is sound in itself, so the row that uses it
    // as a dictionary key can fail only because a key has to be a string.
    const std::string int8 = bytes({0x13, 0, 0, 0, 0, 0, 0, 0, 1});
    // Many rows wrap the single object 0x09. There the object is at offset 8, the table at 9 and
    // the trailer from 10 to 41. So a table offset of 3 falls in the header and 20 in the trailer,
    // while an object offset of 2 hits the header and 9 the table. The 128-bit integer has its
    // lowest upper byte set to 1, which makes it 2^64, one more than 64 bits can hold.
    return {
        {"signature only", "bplist00", Kind::invalidBinary},
        {"truncated trailer", good.substr(0, good.size() - 1), Kind::invalidBinary},
        {"trailer cut in half", good.substr(0, good.size() - 16), Kind::invalidBinary},
        {"another version", "bplist01" + good.substr(8), Kind::unsupported},
        {"no objects", assemble({bytes({0x09})}, [](Layout& layout) { layout.objectCount = 0; }),
         Kind::invalidBinary},
        {"offset size zero", assemble({bytes({0x09})}, [](Layout& layout) { layout.offsetSize = 0; }),
         Kind::invalidBinary},
        {"offset size nine", assemble({bytes({0x09})}, [](Layout& layout) { layout.offsetSize = 9; }),
         Kind::invalidBinary},
        {"reference size zero",
         assemble({bytes({0xA1, 0})}, [](Layout& layout) { layout.referenceSize = 0; }), Kind::invalidBinary},
        {"top object out of range", assemble({bytes({0x09})}, [](Layout& layout) { layout.topObject = 1; }),
         Kind::invalidBinary},
        {"offset table inside the header",
         assemble({bytes({0x09})}, [](Layout& layout) { layout.tableOffset = 3; }), Kind::invalidBinary},
        {"offset table inside the trailer",
         assemble({bytes({0x09})}, [](Layout& layout) { layout.tableOffset = 20; }), Kind::invalidBinary},
        {"offset table beyond the file",
         assemble({bytes({0x09})}, [](Layout& layout) { layout.tableOffset = ~0ull; }), Kind::invalidBinary},
        {"object count overflowing the table size",
         assemble({bytes({0x09})},
                  [](Layout& layout) {
                      layout.offsetSize = 8;
                      // 2^61 entries of 8 bytes make 2^64, which wraps to 0 in 64 bits. A reader
                      // that multiplied without a check would take the table for an empty one that
                      // fits.
                      layout.objectCount = 1ull << 61;
                  }),
         Kind::invalidBinary},
        {"object offset into the header",
         assemble({bytes({0x09})}, [](Layout& layout) { layout.offsets = {{2}}; }), Kind::invalidBinary},
        {"object offset into the offset table",
         assemble({bytes({0x09})}, [](Layout& layout) { layout.offsets = {{9}}; }), Kind::invalidBinary},
        {"reference out of range", assemble({bytes({0xA1, 0x05}), bytes({0x09})}), Kind::invalidBinary},
        {"array holding itself", assemble({bytes({0xA1, 0x00})}), Kind::cyclic},
        {"arrays holding each other", assemble({bytes({0xA1, 0x01}), bytes({0xA1, 0x00})}), Kind::cyclic},
        {"dictionary whose value is itself", assemble({bytes({0xD1, 0x01, 0x00}), bytes({0x51, 'k'})}),
         Kind::cyclic},
        {"nested too deep", (chain(PropertyList::maxDepth + 1)), Kind::tooDeep},
        {"shared arrays doubling sixty times", (doubling(60)), Kind::invalidBinary},
        {"array count past the end", assemble({bytes({0xAF, 0x13, 0x7F, -1, -1, -1, -1, -1, -1, -1})}),
         Kind::invalidBinary},
        {"dictionary count past the end", assemble({bytes({0xDF, 0x12, 0x7F, -1, -1, -1})}),
         Kind::invalidBinary},
        {"data longer than the file", assemble({bytes({0x4F, 0x10, 0xFF, 1, 2})}), Kind::invalidBinary},
        {"negative count", assemble({bytes({0x5F, 0x13, -1, -1, -1, -1, -1, -1, -1, -1})}),
         Kind::invalidBinary},
        {"count that is not an integer", assemble({bytes({0x5F, 0x23, 0, 0, 0, 0, 0, 0, 0, 0})}),
         Kind::invalidBinary},
        {"count marker at the end", assemble({bytes({0x5F})}), Kind::invalidBinary},
        {"string running into the offset table", assemble({bytes({0x55, 'a', 'b'})}), Kind::invalidBinary},
        {"UTF-16 string of an odd length", assemble({bytes({0x61, 0x00})}), Kind::invalidBinary},
        {"ASCII string with a byte above 127", assemble({bytes({0x51, 0xC3})}), Kind::invalidBinary},
        {"UTF-16 string with a lone surrogate", assemble({bytes({0x61, 0xD8, 0x00})}), Kind::invalidBinary},
        {"dictionary key that is a number", assemble({bytes({0xD1, 0x01, 0x01}), int8}), Kind::invalidBinary},
        {"integer of 32 bytes", assemble({bytes({0x15}) + std::string(32, '\0')}), Kind::invalidBinary},
        {"integer cut short", assemble({bytes({0x13, 0, 0})}), Kind::invalidBinary},
        {"128-bit integer beyond 64 bits",
         assemble({bytes({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})}), Kind::invalidBinary},
        {"real of two bytes", assemble({bytes({0x21, 0, 0})}), Kind::invalidBinary},
        {"date cut short", assemble({bytes({0x33, 0, 0})}), Kind::invalidBinary},
        {"fill byte as a value", assemble({bytes({0x0F})}), Kind::invalidBinary},
        {"unknown object type", assemble({bytes({0x70})}), Kind::invalidBinary},
        {"null", assemble({bytes({0x00})}), Kind::unsupported},
        {"set", assemble({bytes({0xC1, 0x01}), bytes({0x09})}), Kind::unsupported},
        {"keyed-archive reference", assemble({bytes({0x80, 0x01})}), Kind::unsupported},
    };
}

} // namespace

TEST(BinaryPropertyList, TheAssembledFileIsValid) {
    // Guards the helpers themselves: if an honest file did not read, the refusals below would
    // prove nothing about the lies.
    EXPECT_EQ(PropertyList::read(valid()), PropertyList::array({PropertyList::integer(5)}));
    // Shared objects that do not contain themselves are fine, and so is the deepest chain.
    EXPECT_EQ(PropertyList::read((doubling(3))).kind(), PropertyList::Kind::array);
    // Together with the maxDepth + 1 row among the corrupt files, this fixes the limit exactly:
    // maxDepth nested arrays pass and one more does not.
    EXPECT_EQ(PropertyList::read((chain(PropertyList::maxDepth))).kind(), PropertyList::Kind::array);
}

TEST(BinaryPropertyList, CorruptFilesAreRefused) {
    for (const Corrupt& corrupt : corruptFiles()) {
        try {
            PropertyList::read(corrupt.file);
            // Reached only when read returns normally. An exception of another type is not caught
            // here and fails the test through the framework.
            ADD_FAILURE() << corrupt.fault << ": read without an error";
        } catch (const tarvo::PropertyListError& error) {
            EXPECT_EQ(error.kind(), corrupt.kind) << corrupt.fault << ": " << error.what();
        }
    }
}

TEST(BinaryPropertyList, SharedValuesCannotMakeTheTreeCostMoreThanASmallMultipleOfTheFile) {
    // One array of eight million one-byte references to the same value: every element costs
    // the tree forty bytes or more.
    const std::uint64_t count = 8'000'000;
    // 0xAF 0x12 announces a count stored as a four-byte integer, which the next line supplies.
    std::string array = bytes({0xAF, 0x12});
    appendBigEndian(array, count, 4);
    // Each byte is a reference to object 1, so the file stays near 8 MB while the tree would need
    // at least 320 MB at forty bytes an element.
    array.append(count, '\x01');
    // Object 1 starts at 8 + 6 + 8,000,000 = 8,000,014, far too large for an offset of one byte.
    const std::string shared =
        assemble({array, bytes({0x09})}, [](Layout& layout) { layout.offsetSize = 4; });
    try {
        PropertyList::read(shared);
        ADD_FAILURE() << "read";
    } catch (const tarvo::PropertyListError& error) {
        EXPECT_EQ(error.kind(), Kind::invalidBinary);
        // The text is compared as well, because many other faults share the invalidBinary kind and
        // this one must come from the limit on expansion.
        EXPECT_STREQ(error.what(),
                     "Binary property list is invalid: its shared objects expand beyond a sane size");
    }
    // The same through a dictionary whose keys and values are all one string each.
    std::string dictionary = bytes({0xDF, 0x12});
    // A dictionary lists all key references and then all value references, so four million pairs
    // again need eight million bytes.
    appendBigEndian(dictionary, count / 2, 4);
    dictionary.append(count, '\x01');
    EXPECT_THROW(PropertyList::read(assemble({dictionary, bytes({0x51, 'k'})},
                                             [](Layout& layout) { layout.offsetSize = 4; })),
                 tarvo::PropertyListError);

    // A large tree of values that are not shared reads.
    PropertyList::Array many;
    // The counterpart to the refusals above: the limit must not turn away a file merely because it
    // has many elements.
    for (int index = 0; index < 200'000; ++index)
        many.push_back(PropertyList::integer(index % 200));
    const PropertyList tree = PropertyList::array(std::move(many));
    // Comparing the whole tree also catches elements that are lost or reordered, which a read
    // without an error would not show.
    EXPECT_EQ(PropertyList::read(tree.toBinary()), tree);
}

TEST(BinaryPropertyList, EveryTruncationIsRefused) {
    // The values differ in how they are stored: a string outside ASCII, an integer beyond the
    // signed 64-bit range and 20 bytes of data, more than the 14 a marker can count by itself.
    const std::vector<std::uint8_t> binary =
        PropertyList::array({PropertyList::string("caf\u00e9"), PropertyList::unsignedInteger(~0ull),
                             PropertyList::data(PropertyList::Data(20, 1)), PropertyList()})
            .toBinary();
    const std::string good(binary.begin(), binary.end());
    // Starts with the empty file and stops one byte short of the whole. The trailer is found from
    // the end of the file, so losing even one byte shifts each of its fields.
    for (std::size_t length = 0; length < good.size(); ++length)
        EXPECT_THROW(PropertyList::read(good.substr(0, length)), tarvo::PropertyListError) << length;
}
