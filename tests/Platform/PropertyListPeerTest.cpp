// Our property lists against Python's plistlib, in both forms and both directions.

#include "Platform/Crypto.hpp"
#include "Platform/PropertyList.hpp"
#include "PythonPeer.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using nlohmann::json;
using tarvo::PropertyList;

namespace {

/// The same description that the peer prints: every type kept apart.
json describe(const PropertyList& value) {
    switch (value.kind()) {
    case PropertyList::Kind::string:
        return {{"string", *value.asString()}};
    case PropertyList::Kind::integer:
        if (auto number = value.asInteger())
            return {{"int", std::to_string(*number)}};
        return {{"int", std::to_string(*value.asUnsignedInteger())}};
    case PropertyList::Kind::real:
        return {{"real", *value.asReal()}};
    case PropertyList::Kind::boolean:
        return {{"bool", *value.asBoolean()}};
    case PropertyList::Kind::date:
        return {{"date", value.asDate()->secondsSinceReferenceDate}};
    case PropertyList::Kind::data:
        return {{"data", tarvo::toHex(*value.asData())}};
    case PropertyList::Kind::array: {
        json elements = json::array();
        for (const PropertyList& element : *value.asArray())
            elements.push_back(describe(element));
        return {{"array", elements}};
    }
    case PropertyList::Kind::dictionary: {
        json entries = json::object();
        for (const auto& [key, entry] : *value.asDictionary())
            entries[key] = describe(entry);
        return {{"dict", entries}};
    }
    }
    return nullptr;
}

std::string peer(const std::string& command, const std::string& form, const std::filesystem::path& file) {
    return tarvo::test::runPython(
        {(tarvo::test::fixturesDir() / "Platform/plist-peer.py").string(), command, form, file.string()});
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct Forms {
    std::string peerWrites;
    std::string weWrite;
};

void PrintTo(const Forms& forms, std::ostream* out) { *out << forms.peerWrites << " to " << forms.weWrite; }

class PropertyListPeer : public testing::TestWithParam<Forms> {};

} // namespace

// The peer writes its sample; we read it, write it back in the other (or same) form, and the
// peer reads ours: every step must give the peer's own description of the sample.
TEST_P(PropertyListPeer, ReadsPeerOutputAndPeerReadsOurs) {
    const Forms forms = GetParam();
    tarvo::test::TempDir dir;
    const json expected = json::parse(peer("make", forms.peerWrites, dir / "peer.plist"));

    const PropertyList ours = PropertyList::read(tarvo::test::readFile(dir / "peer.plist"));
    EXPECT_EQ(describe(ours), expected);

    if (forms.weWrite == "xml") {
        const std::string text = ours.toXml();
        writeFile(dir / "ours.plist", std::vector<std::uint8_t>(text.begin(), text.end()));
    } else {
        writeFile(dir / "ours.plist", ours.toBinary());
    }
    EXPECT_EQ(json::parse(peer("describe", forms.weWrite, dir / "ours.plist")), expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, PropertyListPeer,
                         testing::Values(Forms{"xml", "xml"}, Forms{"xml", "binary"},
                                         Forms{"binary", "binary"}, Forms{"binary", "xml"}),
                         [](const testing::TestParamInfo<Forms>& info) {
                             return info.param.peerWrites + "To" + info.param.weWrite;
                         });
