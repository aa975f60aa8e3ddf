/*
 * Generates reproducible random stores, writes them, reads them back and compares both the records
 * and the bytes. RandomRecords draws names, types and values from one seeded engine and keeps the
 * keys distinct, because a store with duplicate keys cannot be written. The test first checks the
 * tree height in the written file, so that each case really covers the depth it is meant for, and
 * then sorts its own records with compareRecords to match the order of the file.
 */
#include "DSStore/FinderStore.hpp"
#include "DSStore/RecordOrder.hpp"
#include "Platform/Unicode.hpp"
#include "StoreBytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using namespace tarvo;
using namespace tarvo::test;
using Record = FinderStore::Record;
using Value = FinderStore::Value;
using PlistValue = FinderStore::PlistValue;

namespace {

class RandomRecords {
public:
    explicit RandomRecords(unsigned seed) : random_(seed) {}

    // maxBlob must be at least 1, because below subtracts one from it.
    std::vector<Record> make(std::size_t count, std::size_t maxBlob) {
        std::vector<Record> records;
        // Names are keyed in decomposed form, so a composed and a decomposed accent count as the
        // same name, as they do in record equality.
        std::set<std::pair<std::string, std::uint32_t>> keys;
        while (records.size() < count) {
            Record record(name(), type(), value(maxBlob));
            // When the key is already present, second is false: the record is dropped and the loop
            // draws another.
            if (keys.emplace(toNfd(record.filename()), record.type().fourCC().rawValue).second)
                records.push_back(std::move(record));
        }
        return records;
    }

private:
    // Gives 0 to n - 1; n must not be 0, since n - 1 would wrap around to the largest size.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    std::string name() {
        // Pieces that exercise folding and marks: case pairs, a decomposed and a composed
        // accent, a letter outside the BMP, digits and punctuation.
        static const std::vector<std::string> pieces{
            "a", "A", "b", "Z", "e\xCC\x81",        "\xC3\xA9",     "\xC3\x9F",
            "1", "_", ".", " ", "\xF0\x9F\x98\x80", "\xE6\x97\xA5", "Q"};
        std::string text;
        // One to eight pieces, so a name is never empty.
        for (std::size_t i = 0, n = 1 + below(8); i < n; ++i) {
            text += pieces[below(pieces.size())];
        }
        return text;
    }

    FinderStore::RecordType type() {
        static const std::vector<const char*> codes{"Iloc", "BKGD", "bwsp", "icvp",
                                                    "vSrn", "cmmt", "zzzz", "ICVO"};
        return FinderStore::RecordType(*FinderStore::FourCC::fromString(codes[below(codes.size())]));
    }

    Value value(std::size_t maxBlob) {
        // Ten numbered cases, with 10 falling to the default.
        switch (below(11)) {
        case 0:
            return Value::boolean(below(2) == 1);
        case 1:
            return Value::uint32(std::uint32_t(random_()));
        case 2:
            return Value::uint16(std::uint16_t(random_()));
        // The engine yields 32 bits a call, so two draws fill the 64.
        case 3:
            return Value::uint64(std::uint64_t(random_()) << 32 | random_());
        // The seconds run from -2,000,000,000 to just under 2,000,000,000, so dates before 1970
        // occur too.
        case 4:
            // Whole units of 1/65,536 s read back exactly.
            return Value::timestamp(tarvo::dsstore::dateFromUnixSeconds(double(random_() % 4000000000u) -
                                                                        2e9 + double(below(65536)) / 65536));
        case 5:
            return Value::fourCC(FinderStore::FourCC(std::uint32_t(random_())));
        case 6:
            return Value::string(name());
        // One repeated byte cannot spell a property list, so the blob reads back as plain data.
        case 7:
            return Value::data(Bytes(below(maxBlob), std::uint8_t(below(256))));
        case 8:
            return Value::bookmark(Bytes(below(maxBlob), 0x5A));
        case 9:
            return Value::null();
        default:
            // Halves are exact in binary floating point, so the real compares equal after the
            // round trip.
            return Value::propertyList(PlistValue::dictionary(
                {{"ShowSidebar", PlistValue::boolean(true)},
                 {"SidebarWidth", PlistValue::real(double(below(500)) + 0.5)},
                 {"textSize", PlistValue::integer(std::int64_t(below(100)) - 50)},
                 {"TargetPath", PlistValue::array({PlistValue::string(name()), PlistValue::string("x")})}}));
        }
    }

    std::mt19937 random_;
};

// Byte 40 is the 4-byte leading word, plus 32 for the master block's offset, plus 4 to step over
// its root number.
std::uint32_t heightOf(const Bytes& file) { return getU32(file, 40); }

} // namespace

TEST(StoreRoundTrip, RandomStoresReadBackAsWritten) {
    struct Case {
        std::size_t records, maxBlob;
        std::uint32_t height;
    };
    // Larger values make a tall tree out of few records.
    for (Case c : {Case{30, 40, 0}, Case{200, 200, 1}, Case{600, 800, 2}}) {
        for (unsigned seed = 1; seed <= 5; ++seed) {
            // The multiplier and the record count keep the seeds of different cases apart: seed 1
            // with 30 records gives 7949.
            std::vector<Record> records = RandomRecords(seed * 7919 + c.records).make(c.records, c.maxBlob);
            Bytes file = FinderStore(records).serialize();
            ASSERT_EQ(heightOf(file), c.height) << "seed " << seed;

            // The log installs its handler when constructed, so it has to exist before the read.
            // The front() message is evaluated only when the check fails, when the list is not
            // empty.
            DiagnosticLog log;
            FinderStore read = FinderStore::read(file);
            EXPECT_TRUE(log.messages.empty()) << log.messages.front();

            std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
                return dsstore::compareRecords(a, b) < 0;
            });
            ASSERT_EQ(read.records().size(), records.size());
            for (std::size_t i = 0; i < records.size(); ++i)
                ASSERT_EQ(read.records()[i], records[i]) << read.records()[i].description() << " at " << i;
            // Comparing inside EXPECT_TRUE keeps a failure from printing both files byte by byte.
            EXPECT_TRUE(read.serialize() == file) << "writing what was read gives the same bytes";
        }
    }
}
