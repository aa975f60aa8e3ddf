/*
 * Checks how UUIDs are made, read, written, ordered and derived from names. The expected values
 * are literals, except in the last test, which hands the same namespaces and names to Python's
 * uuid module and compares its output with the results here, so that test needs a Python
 * interpreter.
 */
#include "Platform/Uuid.hpp"

#include "PythonPeer.hpp"

#include <gtest/gtest.h>

#include <set>

using tarvo::Uuid;

TEST(Uuid, RandomUuidsAreVersionFourAndDistinct) {
    std::set<Uuid> seen;
    for (int index = 0; index < 100; ++index) {
        // The set drops duplicates, so its size reaches 100 only if no two draws are equal.
        const Uuid uuid = Uuid::random();
        EXPECT_EQ(uuid.version(), 4);
        // The mask keeps the top two bits, which must be 10; any byte from 0x80 to 0xBF passes.
        EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80); // RFC 4122 variant
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, TextIsUpperCaseAndEitherCaseIsRead) {
    const auto lower = Uuid::parse("6d1a9f1c-3b7e-5a2d-9c4f-8e0a1b2c3d4e");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->toString(), "6D1A9F1C-3B7E-5A2D-9C4F-8E0A1B2C3D4E");
    EXPECT_EQ(Uuid::parse("6D1A9F1C-3B7E-5A2D-9C4F-8E0A1B2C3D4E"), lower);
    EXPECT_EQ(lower->bytes()[0], 0x6D); // the first byte is the first two digits
    EXPECT_EQ(Uuid().toString(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, OnlyTheCanonicalFormParses) {
    // The moved hyphen and the leading space keep the length at 36, so a length check alone would
    // let them through. The entry with "+" also has its hyphens in place, and only a strict check
    // of the digits refuses it; number parsers such as strtoul accept a sign.
    const char* refused[] = {
        "",
        "6D1A9F1C3B7E5A2D9C4F8E0A1B2C3D4E",
        "{6D1A9F1C-3B7E-5A2D-9C4F-8E0A1B2C3D4E}",
        "urn:uuid:6D1A9F1C-3B7E-5A2D-9C4F-8E0A1B2C3D4E",
        "6D1A9F1C-3B7E-5A2D-9C4F-8E0A1B2C3D4",
        "6D1A9F1C-3B7E-5A2D-9C4F-8E0A1B2C3D4E0",
        "6D1A9F1C3-B7E-5A2D-9C4F-8E0A1B2C3D4E",
        "6D1A9F1G-3B7E-5A2D-9C4F-8E0A1B2C3D4E",
        " 6D1A9F1C-3B7E-5A2D-9C4F-8E0A1B2C3D4",
        "+D1A9F1C-3B7E-5A2D-9C4F-8E0A1B2C3D4E",
    };
    for (const char* text : refused)
        EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
}

TEST(Uuid, OrdersByBytes) {
    // Only the last byte is set here, and only the first one below. 0xFF is greater than 0x01, so
    // an order that began at the last byte would fail.
    const Uuid low = *Uuid::parse("00000000-0000-0000-0000-0000000000FF");
    const Uuid high = *Uuid::parse("01000000-0000-0000-0000-000000000000");
    EXPECT_LT(low, high);
    EXPECT_NE(low, high);
    EXPECT_EQ(std::hash<Uuid>()(low), std::hash<Uuid>()(*Uuid::parse(low.toString())));
}

TEST(Uuid, NameBasedUuidsEqualThePeers) {
    const std::pair<Uuid, std::string> cases[] = {
        {Uuid::dnsNamespace(), "python.org"},
        {Uuid::urlNamespace(), "https://tarvo.example/appcast.xml"},
        {Uuid::oidNamespace(), "1.3.6.1"},
        {Uuid::x500Namespace(), "cn=Tarvo"},
        {*Uuid::parse("6D1A9F1C-3B7E-5A2D-9C4F-8E0A1B2C3D4E"), "45|1.2.3"},
        {*Uuid::parse("6D1A9F1C-3B7E-5A2D-9C4F-8E0A1B2C3D4E"), ""},
        {Uuid::dnsNamespace(), "caf\u00e9 \U0001F600"},
    };
    // With -c, sys.argv[0] is "-c" itself, so the namespaces sit at the odd positions and the
    // names at the even ones. One interpreter run serves all the cases and prints a line for each
    // pair.
    std::vector<std::string> arguments{"-c", "import sys, uuid\n"
                                             "for space, name in zip(sys.argv[1::2], sys.argv[2::2]):\n"
                                             "    print(str(uuid.uuid5(uuid.UUID(space), name)).upper())\n"};
    std::string expected;
    for (const auto& [space, name] : cases) {
        arguments.push_back(space.toString());
        arguments.push_back(name);
        const Uuid uuid = Uuid::nameBased(space, name);
        EXPECT_EQ(uuid.version(), 5);
        expected += uuid.toString() + "\n";
    }
    EXPECT_EQ(tarvo::test::runPython(arguments), expected);
}
