#include "Platform/PropertyList.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using tarvo::PropertyList;
using tarvo::PropertyListError;
using Kind = tarvo::PropertyListError::Kind;

namespace {

PropertyList dictionaryOf(std::initializer_list<std::pair<std::string, PropertyList>> entries) {
    PropertyList::Dictionary dictionary;
    for (const auto& [key, value] : entries)
        dictionary.set(key, value);
    return PropertyList::dictionary(std::move(dictionary));
}

PropertyList nestedArrays(int levels) {
    PropertyList value = PropertyList::array();
    for (int level = 1; level < levels; ++level)
        value = PropertyList::array({std::move(value)});
    return value;
}

std::string nestedXml(int levels) {
    std::string text = "<plist>";
    for (int level = 0; level < levels; ++level)
        text += "<array>";
    for (int level = 0; level < levels; ++level)
        text += "</array>";
    return text + "</plist>";
}

std::string plistXml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

template <typename Operation> Kind errorKindOf(Operation operation) {
    try {
        operation();
    } catch (const PropertyListError& error) {
        EXPECT_FALSE(std::string(error.what()).empty());
        return error.kind();
    }
    ADD_FAILURE() << "no PropertyListError";
    return Kind::notWritable;
}

PropertyList throughXml(const PropertyList& value) { return PropertyList::read(value.toXml()); }
PropertyList throughBinary(const PropertyList& value) { return PropertyList::read(value.toBinary()); }

} // namespace

TEST(PropertyList, IntegersKeepTheirSignUpToTwoToTheSixtyFour) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const PropertyList big = PropertyList::unsignedInteger(max);
    EXPECT_EQ(big.kind(), PropertyList::Kind::integer);
    EXPECT_EQ(big.asUnsignedInteger(), max);
    EXPECT_EQ(big.asInteger(), std::nullopt);
    EXPECT_NE(big, PropertyList::integer(-1)); // the same 64 bits, a different number

    EXPECT_EQ(PropertyList::integer(-1).asUnsignedInteger(), std::nullopt);
    EXPECT_EQ(PropertyList::unsignedInteger(7), PropertyList::integer(7));
    EXPECT_EQ(PropertyList::unsignedInteger(7).asInteger(), 7);
}

TEST(PropertyList, NumbersBooleansAndTextAreDifferentKinds) {
    const PropertyList one = PropertyList::integer(1);
    EXPECT_NE(one, PropertyList::real(1.0));
    EXPECT_NE(one, PropertyList::boolean(true));
    EXPECT_NE(one, PropertyList::string("1"));
    EXPECT_EQ(PropertyList::real(1.0).asInteger(), std::nullopt);
    EXPECT_EQ(PropertyList::boolean(true).asInteger(), std::nullopt);
    EXPECT_EQ(one.asBoolean(), std::nullopt);
    EXPECT_EQ(PropertyList::real(0.0), PropertyList::real(-0.0));
    EXPECT_NE(PropertyList::real(NAN), PropertyList::real(NAN));
    EXPECT_EQ(PropertyList().kind(), PropertyList::Kind::dictionary);
}

TEST(PropertyList, DictionaryKeepsOrderAndComparesWithoutIt) {
    PropertyList::Dictionary dictionary;
    dictionary.set("z", PropertyList::integer(1));
    dictionary.set("a", PropertyList::integer(2));
    dictionary.set("z", PropertyList::integer(3)); // replaced in place
    ASSERT_EQ(dictionary.size(), 2u);
    EXPECT_EQ(dictionary.begin()->first, "z");
    EXPECT_EQ(*dictionary.find("z"), PropertyList::integer(3));
    EXPECT_EQ(dictionary.find("missing"), nullptr);

    PropertyList::Dictionary reversed;
    reversed.set("a", PropertyList::integer(2));
    reversed.set("z", PropertyList::integer(3));
    EXPECT_EQ(dictionary, reversed);
    reversed.set("a", PropertyList::integer(4));
    EXPECT_NE(dictionary, reversed);

    EXPECT_TRUE(dictionary.erase("z"));
    EXPECT_FALSE(dictionary.erase("z"));
    EXPECT_EQ(dictionary.size(), 1u);
}

TEST(PropertyList, DatesConvertToTimePoints) {
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1704067200)); // 2024-01-01
    const PropertyList::Date date = PropertyList::Date::fromTimePoint(time);
    EXPECT_EQ(date.secondsSinceReferenceDate, 725760000.0);
    EXPECT_EQ(date.toTimePoint(), time);
    EXPECT_EQ(PropertyList::Date{0}.toTimePoint().time_since_epoch(), std::chrono::seconds(978307200));
    EXPECT_EQ(errorKindOf([] { PropertyList::Date{1e12}.toTimePoint(); }), Kind::unsupported);
    EXPECT_EQ(errorKindOf([] { PropertyList::Date{NAN}.toTimePoint(); }), Kind::unsupported);
}

// Values whose forms are easy to get wrong survive both of our forms unchanged.
TEST(PropertyList, BothFormsKeepEveryValue) {
    const PropertyList value = dictionaryOf({
        {"min", PropertyList::integer(std::numeric_limits<std::int64_t>::min())},
        {"max", PropertyList::unsignedInteger(std::numeric_limits<std::uint64_t>::max())},
        {"minus zero", PropertyList::real(-0.0)},
        {"infinity", PropertyList::real(-INFINITY)},
        {"tiny", PropertyList::real(5e-324)},
        {"line ends", PropertyList::string("a\r\nb\rc\n")},
        {"markup", PropertyList::string("]]> <!-- &amp; --> <key>")},
        {"", PropertyList::string("an empty key")},
        {"date", PropertyList::date({-31622400})},
        {"bytes", PropertyList::data(PropertyList::Data(1000, 0xA5))},
        {"list", PropertyList::array({PropertyList::boolean(false), PropertyList::array(), PropertyList()})},
    });
    for (const PropertyList& copy : {throughXml(value), throughBinary(value)}) {
        EXPECT_EQ(copy, value);
        EXPECT_TRUE(std::signbit(*copy.asDictionary()->find("minus zero")->asReal()));
        EXPECT_EQ(copy.asDictionary()->begin()->first, "min"); // order kept
    }
    const PropertyList nan = PropertyList::array({PropertyList::real(NAN)});
    EXPECT_TRUE(std::isnan(*(*throughXml(nan).asArray())[0].asReal()));
    EXPECT_TRUE(std::isnan(*(*throughBinary(nan).asArray())[0].asReal()));
}

TEST(PropertyList, WritesTheStandardXmlLayout) {
    PropertyList::Data bytes;
    for (int index = 0; index < 60; ++index)
        bytes.push_back(static_cast<std::uint8_t>(index));
    const PropertyList value = dictionaryOf({
        {"Name", PropertyList::string("Tarvo <&>")},
        {"Build", PropertyList::integer(42)},
        {"Ratio", PropertyList::real(0.5)},
        {"Enabled", PropertyList::boolean(true)},
        {"Disabled", PropertyList::boolean(false)},
        {"Released", PropertyList::date({725760000.75})},
        {"Blob", PropertyList::data(bytes)},
        {"Empty", PropertyList::array()},
        {"Nothing", PropertyList()},
        {"List",
         PropertyList::array({PropertyList::string("a"), PropertyList::array({PropertyList::integer(-1)})})},
    });
    EXPECT_EQ(value.toXml(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>Name</key>\n"
              "\t<string>Tarvo &lt;&amp;&gt;</string>\n"
              "\t<key>Build</key>\n"
              "\t<integer>42</integer>\n"
              "\t<key>Ratio</key>\n"
              "\t<real>0.5</real>\n"
              "\t<key>Enabled</key>\n"
              "\t<true/>\n"
              "\t<key>Disabled</key>\n"
              "\t<false/>\n"
              "\t<key>Released</key>\n"
              "\t<date>2024-01-01T00:00:00Z</date>\n"
              "\t<key>Blob</key>\n"
              "\t<data>\n"
              "\tAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\n"
              "\tOTo7\n"
              "\t</data>\n"
              "\t<key>Empty</key>\n"
              "\t<array/>\n"
              "\t<key>Nothing</key>\n"
              "\t<dict/>\n"
              "\t<key>List</key>\n"
              "\t<array>\n"
              "\t\t<string>a</string>\n"
              "\t\t<array>\n"
              "\t\t\t<integer>-1</integer>\n"
              "\t\t</array>\n"
              "\t</array>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PropertyList, XmlReaderTakesTheLastOfRepeatedKeysInTheFirstPlace) {
    const PropertyList value = PropertyList::read(plistXml("<dict><key>b</key><integer>1</integer>"
                                                           "<key>a</key><string>x</string>"
                                                           "<key>b</key><integer>2</integer></dict>"));
    const PropertyList::Dictionary& dictionary = *value.asDictionary();
    ASSERT_EQ(dictionary.size(), 2u);
    EXPECT_EQ(dictionary.begin()->first, "b");
    EXPECT_EQ(*dictionary.find("b"), PropertyList::integer(2));
}

TEST(PropertyList, XmlReaderAcceptsWhatOtherWritersProduce) {
    const PropertyList value = PropertyList::read(
        plistXml("<!-- comment --><array>\n"
                 "<integer> 0x1F </integer><integer>+5</integer><real>-infinity</real><real>1E3</real>"
                 "<data>\n\tAAEC\n\tAw==\n</data><string><![CDATA[<raw>]]>&#x1F600;&lt;</string><true></"
                 "true></array>"));
    EXPECT_EQ(value, PropertyList::array(
                         {PropertyList::integer(31), PropertyList::integer(5), PropertyList::real(-INFINITY),
                          PropertyList::real(1000), PropertyList::data({0, 1, 2, 3}),
                          PropertyList::string("<raw>\U0001F600<"), PropertyList::boolean(true)}));
}

TEST(PropertyList, XmlWithDeclarationsOfItsOwnIsRefused) {
    const char* documents[] = {
        "<!DOCTYPE plist [<!ENTITY name \"boom\">]><plist><string>&name;</string></plist>",
        "<!DOCTYPE plist [<!ENTITY a \"x\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]><plist><string>&b;</string></plist>",
        "<!DOCTYPE plist [<!ENTITY file SYSTEM "
        "\"file:///etc/hostname\">]><plist><string>&file;</string></plist>",
        "<!DOCTYPE plist [<!ENTITY % p \"x\">]><plist><string/></plist>",
        "<!DOCTYPE plist []><plist><string/></plist>",
    };
    for (const char* document : documents)
        EXPECT_EQ(errorKindOf([&] { PropertyList::read(std::string(document)); }), Kind::unsupported)
            << document;
    // Without a declaration an entity is unknown, also under the standard document type,
    // whose DTD is never loaded.
    for (const char* document :
         {"<plist><string>&name;</string></plist>",
          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist><string>a&name;b</string></plist>"})
        EXPECT_EQ(errorKindOf([&] { PropertyList::read(std::string(document)); }), Kind::invalidXml)
            << document;
}

TEST(PropertyList, InvalidXmlIsRefused) {
    const char* bodies[] = {
        "",
        "<array><string>unclosed</array>",
        "<dict><key>k</key></dict>",
        "<dict><string>no key</string></dict>",
        "<dict><key>a</key><key>b</key><string/></dict>",
        "<dict>text</dict>",
        "<string/><string/>",
        "<unknown/>",
        "<string><integer>1</integer></string>",
        "<true>yes</true>",
        "<integer>12a</integer>",
        "<integer></integer>",
        "<integer>18446744073709551616</integer>",
        "<integer>-9223372036854775809</integer>",
        "<real>1.5x</real>",
        "<real>0x10</real>",
        "<date>2024-02-30T00:00:00Z</date>",
        "<date>2024-01-01T00:00:00</date>",
        "<date>2024-01-01 00:00:00Z</date>",
        "<data>AAE</data>",
        "<data>AA=E</data>",
        "<plist><string/></plist>",
    };
    for (const char* body : bodies)
        EXPECT_EQ(errorKindOf([&] { PropertyList::read(plistXml(body)); }), Kind::invalidXml) << body;
    EXPECT_EQ(errorKindOf([] { PropertyList::read(std::string("<dict/>")); }), Kind::invalidXml);
    EXPECT_EQ(errorKindOf([] { PropertyList::read(std::string("")); }), Kind::invalidXml);
    EXPECT_EQ(errorKindOf([] { PropertyList::read(std::string("<plist/>")); }), Kind::invalidXml);
}

TEST(PropertyList, WritersRefuseWhatTheFormCannotCarry) {
    const PropertyList control = PropertyList::string(std::string("bell\a"));
    EXPECT_EQ(errorKindOf([&] { control.toXml(); }), Kind::notWritable);
    EXPECT_EQ(throughBinary(control), control); // the binary form carries any text

    const PropertyList nul = PropertyList::string(std::string("a\0b", 3));
    EXPECT_EQ(errorKindOf([&] { nul.toXml(); }), Kind::notWritable);
    EXPECT_EQ(errorKindOf([] { PropertyList::string("\xEF\xBF\xBE").toXml(); }), Kind::notWritable);

    for (const PropertyList& badText :
         {PropertyList::string("\xC3("), dictionaryOf({{"\xED\xA0\x80", PropertyList::integer(1)}})}) {
        EXPECT_EQ(errorKindOf([&] { badText.toXml(); }), Kind::notWritable);
        EXPECT_EQ(errorKindOf([&] { badText.toBinary(); }), Kind::notWritable);
    }
    EXPECT_EQ(errorKindOf([] { PropertyList::date({1e12}).toXml(); }), Kind::notWritable);
    EXPECT_EQ(errorKindOf([] { PropertyList::date({NAN}).toXml(); }), Kind::notWritable);
}

TEST(PropertyList, NestingDepthIsBounded) {
    const PropertyList deepest = nestedArrays(PropertyList::maxDepth);
    EXPECT_EQ(throughXml(deepest), deepest);
    EXPECT_EQ(throughBinary(deepest), deepest);
    EXPECT_EQ(PropertyList::read(nestedXml(PropertyList::maxDepth)), deepest);

    const PropertyList tooDeep = nestedArrays(PropertyList::maxDepth + 1);
    EXPECT_EQ(errorKindOf([&] { tooDeep.toXml(); }), Kind::tooDeep);
    EXPECT_EQ(errorKindOf([&] { tooDeep.toBinary(); }), Kind::tooDeep);
    EXPECT_EQ(errorKindOf([] { PropertyList::read(nestedXml(PropertyList::maxDepth + 1)); }), Kind::tooDeep);
}
