// Reader of the XML form over expat. A document type may name the public DTD but may not carry
// an internal subset, so no entity can be declared and only the five predefined entities and
// character references are ever expanded; nothing outside the document is loaded.

#include "Platform/Base64.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/PropertyListBudget.hpp"

#include <date/date.h>
#include <expat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace tarvo {
namespace {

enum class Element { plist, array, dict, key, string, integer, real, date, data, trueValue, falseValue };

// Searched in both directions: by name when a tag opens, and by element when an error message
// needs the name. A new element must be listed here or its tag is refused as unknown.
constexpr std::pair<std::string_view, Element> elementNames[] = {
    {"plist", Element::plist},    {"array", Element::array},      {"dict", Element::dict},
    {"key", Element::key},        {"string", Element::string},    {"integer", Element::integer},
    {"real", Element::real},      {"date", Element::date},        {"data", Element::data},
    {"true", Element::trueValue}, {"false", Element::falseValue},
};

std::optional<Element> elementNamed(std::string_view name) {
    for (const auto& [text, element] : elementNames)
        if (text == name)
            return element;
    return std::nullopt;
}

std::string nameOf(Element element) {
    for (const auto& [text, candidate] : elementNames)
        if (candidate == element)
            return std::string(text);
    return "?";
}

// Elements that may have child elements and no text of their own. <plist> belongs here although it
// does not count towards the nesting depth.
bool isContainer(Element element) {
    return element == Element::plist || element == Element::array || element == Element::dict;
}

// The four characters XML treats as white space, independent of the locale.
bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhitespace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isWhitespace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Takes an optional sign, then decimal digits or 0x and hexadecimal digits: "-0x10" is -16. The
// sign is handled here because the digits are read as unsigned, which leaves room for values up to
// UINT64_MAX.
std::optional<PropertyList> parseInteger(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // The whole text must be consumed, so "12a", a second sign, an empty element and a number
    // beyond 64 bits are all refused.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    if (!negative)
        return PropertyList::unsignedInteger(magnitude);
    constexpr std::uint64_t smallest = std::uint64_t{1} << 63; // magnitude of INT64_MIN
    if (magnitude > smallest)
        return std::nullopt;
    // 2^63 has no positive counterpart in int64_t, so negating it after the cast would overflow;
    // the minimum is returned directly.
    return PropertyList::integer(magnitude == smallest ? std::numeric_limits<std::int64_t>::min()
                                                       : -static_cast<std::int64_t>(magnitude));
}

// Only the first argument is lowered, so the second must be given in lower case.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(a[index])) != b[index])
            return false;
    return true;
}

// The sign is taken off first because from_chars accepts no leading plus. It is applied to
// infinities and numbers at the end and ignored for NaN.
std::optional<double> parseReal(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (equalsIgnoringCase(digits, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (equalsIgnoringCase(digits, "inf") || equalsIgnoringCase(digits, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    double value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars would also read "inf" and "nan" spellings and hexadecimal; those were handled
    // above or are refused here by requiring a digit or a point first.
    if (digits.empty() ||
        !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.') ||
        result.ec != std::errc() || result.ptr != digits.data() + digits.size())
        return std::nullopt;
    return negative ? -value : value;
}

/// "YYYY-MM-DDTHH:MM:SSZ", the only form the XML form writes.
std::optional<PropertyList::Date> parseDate(std::string_view text) {
    text = trimmed(text);
    // The length test comes first and makes the fixed positions safe to index.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    // Reads a fixed run of digits, at most four here, so the int cannot overflow. A sign or a
    // space fails the digit test.
    auto number = [&](std::size_t start, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t index = start; index < start + length; ++index) {
            if (!std::isdigit(static_cast<unsigned char>(text[index])))
                return std::nullopt;
            value = value * 10 + (text[index] - '0');
        }
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    const date::year_month_day ymd{date::year(*year), date::month(static_cast<unsigned>(*month)),
                                   date::day(static_cast<unsigned>(*day))};
    // ok() checks the day against the month and leap years, so 2023-02-29 is refused. Second 60 is
    // refused too.
    if (*year < 1 || !ymd.ok() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    // The day count starts at 1970-01-01. For "2001-01-01T00:00:00Z" it is 11323, and 11323 *
    // 86400 = 978307200, so the result is 0; earlier dates come out negative.
    const auto days = date::sys_days(ymd).time_since_epoch().count();
    const double sinceEpoch = static_cast<double>(days) * 86400 + *hour * 3600 + *minute * 60 + *second;
    return PropertyList::Date{sinceEpoch - 978307200.0};
}

// One open element. Which members fill up depends on the element: text for scalars and keys,
// elements for an array, entries and pendingKey for a dict, root for <plist>.
struct Frame {
    Element element;
    std::string text;
    PropertyList::Array elements;
    std::vector<PropertyList::Dictionary::Entry> entries;
    // Set when a <key> closes and cleared when the value after it is stored; start() uses it to
    // enforce the alternation.
    std::optional<std::string> pendingKey;
    std::optional<PropertyList> root;
};

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Builds the tree from expat's callbacks with a stack of open elements: start() pushes a frame,
// text() fills it, and end() pops it and hands the finished value to the parent. A failure is
// recorded in error_ and thrown by read() after expat has returned.
class XmlReader {
public:
    // The size of the document sets the allowance: 1000 bytes may grow to 1000 * 16 plus 8 MiB, or
    // 8404608 bytes.
    explicit XmlReader(std::size_t size)
        : budget_(size, PropertyListError::Kind::invalidXml,
                  "Property list is not valid: it holds more values than its size allows") {}

    PropertyList read(std::string_view bytes) {
        // The local pointer owns the parser and frees it on each way out, including the throws
        // below. parser_ only borrows it for the callbacks.
        std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(XML_ParserCreate(nullptr));
        if (!parser)
            throw PropertyListError(PropertyListError::Kind::invalidXml, "Cannot start the XML parser");
        parser_ = parser.get();
        // The callbacks are static, so expat hands this pointer back to them and self() turns it
        // into the reader again.
        XML_SetUserData(parser_, this);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetStartDoctypeDeclHandler(parser_, &XmlReader::onDoctype);
        XML_SetEntityDeclHandler(parser_, &XmlReader::onEntity);
        XML_SetElementHandler(parser_, &XmlReader::onStart, &XmlReader::onEnd);
        XML_SetCharacterDataHandler(parser_, &XmlReader::onText);
        // With an external document type (the standard one names a DTD that is never loaded)
        // expat skips references to undeclared entities instead of failing; text would be lost.
        XML_SetSkippedEntityHandler(parser_, &XmlReader::onSkippedEntity);

        // expat takes lengths as int, so a large document goes in pieces.
        constexpr std::size_t piece = 1 << 26;
        do {
            const std::size_t length = std::min(bytes.size(), piece);
            // The final call must be marked as such, or expat would not report a document that
            // breaks off. Empty input still makes one call, which then fails for want of a root
            // element.
            const bool last = length == bytes.size();
            if (XML_Parse(parser_, bytes.data(), static_cast<int>(length), last) != XML_STATUS_OK)
                break;
            bytes.remove_prefix(length);
            if (last)
                break;
        } while (true);

        // Checked before expat's own code: stopping the parser makes expat report an abort, which
        // would hide the actual reason.
        if (error_)
            throw *error_;
        if (XML_GetErrorCode(parser_) != XML_ERROR_NONE)
            throw PropertyListError(PropertyListError::Kind::invalidXml,
                                    std::string("Property list is not valid XML: ") +
                                        XML_ErrorString(XML_GetErrorCode(parser_)) + " (line " +
                                        std::to_string(XML_GetCurrentLineNumber(parser_)) + ")");
        // The result is set when </plist> closes.
        if (!result_)
            throw PropertyListError(PropertyListError::Kind::invalidXml,
                                    "Property list is not valid: it holds no value");
        return std::move(*result_);
    }

private:
    // The first error wins; later ones are usually its consequences. The parser is stopped for
    // good, not suspended, so the next return from XML_Parse reports failure.
    void stop(PropertyListError error) {
        if (!error_)
            error_ = std::move(error);
        XML_StopParser(parser_, XML_FALSE);
    }

    static XmlReader& self(void* data) { return *static_cast<XmlReader*>(data); }

    static void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                          int hasInternalSubset) {
        if (hasInternalSubset)
            self(data).stop(
                PropertyListError(PropertyListError::Kind::unsupported,
                                  "Property list declares a document type of its own, which is refused"));
    }

    static void onSkippedEntity(void* data, const XML_Char* name, int) {
        self(data).stopInvalid(std::string("reference to the undeclared entity ") + name);
    }

    static void onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char*, const XML_Char*, const XML_Char*) {
        self(data).stop(PropertyListError(PropertyListError::Kind::unsupported,
                                          "Property list declares an entity, which is refused"));
    }

    static void onStart(void* data, const XML_Char* name, const XML_Char**) { self(data).start(name); }
    static void onEnd(void* data, const XML_Char*) { self(data).end(); }
    static void onText(void* data, const XML_Char* text, int length) {
        self(data).text(std::string_view(text, static_cast<std::size_t>(length)));
    }

    // expat may still deliver some callbacks after it is stopped, such as the end of an empty
    // element. The handlers test this first so they don't work on a stack that no longer matches
    // the tags.
    bool failed() const { return error_.has_value(); }

    // Checks whether the element may stand at this place before pushing its frame, so end() can
    // rely on the structure. Attributes are ignored.
    void start(std::string_view name) {
        if (failed())
            return;
        const std::optional<Element> element = elementNamed(name);
        if (!element)
            return stopInvalid("unknown element <" + std::string(name) + ">");
        if (stack_.empty()) {
            if (*element != Element::plist)
                return stopInvalid("the document is not a property list");
        } else {
            Frame& parent = stack_.back();
            if (*element == Element::plist)
                return stopInvalid("<plist> inside a value");
            if (!isContainer(parent.element))
                return stopInvalid("an element inside <" + nameOf(parent.element) + ">");
            if (parent.element == Element::plist && parent.root)
                return stopInvalid("more than one value in <plist>");
            // The two sides are equal in both faulty cases: a key while another key waits, and a
            // value while none does.
            if (parent.element == Element::dict &&
                (*element == Element::key) == parent.pendingKey.has_value())
                return stopInvalid(parent.pendingKey ? "a key without a value" : "a value without a key");
            if (*element == Element::array || *element == Element::dict) {
                // Counts open arrays and dicts, and valueOf() takes the count back when one
                // closes. The outermost container makes it 1, which matches the limit the binary
                // writer applies.
                if (++containerDepth_ > PropertyList::maxDepth)
                    return stop(PropertyListError(PropertyListError::Kind::tooDeep,
                                                  "Property list is nested too deeply"));
            }
        }
        stack_.push_back(Frame{*element, {}, {}, {}, {}, {}});
    }

    // expat may deliver one run of text in several calls, for instance around a character
    // reference or at a buffer's end, so pieces are appended and interpreted only in end().
    void text(std::string_view text) {
        if (failed() || stack_.empty())
            return;
        Frame& frame = stack_.back();
        if (isContainer(frame.element) || frame.element == Element::trueValue ||
            frame.element == Element::falseValue) {
            // Indentation between child elements arrives here too and is dropped without being
            // charged.
            if (!trimmed(text).empty())
                stopInvalid("text inside <" + nameOf(frame.element) + ">");
            return;
        }
        // Charged before it is stored, so text over the allowance is not copied into the frame.
        if (spend(text.size(), 1))
            frame.text += text;
    }

    /// Charges the tree's growth; false (and the parse stopped) once it costs too much.
    bool spend(std::uint64_t count, std::uint64_t each) {
        // The exception is caught here because it must not unwind through expat's C code; stop()
        // keeps it for read().
        try {
            budget_.spend(count, each);
            return true;
        } catch (PropertyListError& error) {
            stop(std::move(error));
            return false;
        }
    }

    // The frame is popped before its value is built, so the top of the stack is then the parent
    // that receives it.
    void end() {
        if (failed())
            return;
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        if (frame.element == Element::plist) {
            if (!frame.root)
                return stopInvalid("<plist> holds no value");
            result_ = std::move(frame.root);
            return;
        }
        if (frame.element == Element::key) {
            stack_.back().pendingKey = std::move(frame.text);
            return;
        }
        std::optional<PropertyList> value = valueOf(frame);
        // valueOf() has already recorded the error when it returns nothing.
        if (!value)
            return;
        Frame& parent = stack_.back();
        switch (parent.element) {
        case Element::plist:
            parent.root = std::move(value);
            break;
        case Element::array:
            // Covers the slot the value takes in its container; its text was charged as it
            // arrived.
            if (!spend(1, plist::Budget::elementCost))
                return;
            parent.elements.push_back(std::move(*value));
            break;
        default:
            if (!spend(1, plist::Budget::entryCost))
                return;
            // start() admits a value into a dict only while a key is waiting, so the key is
            // present here. The reset lets the next <key> in.
            parent.entries.emplace_back(std::move(*parent.pendingKey), std::move(*value));
            parent.pendingKey.reset();
        }
    }

    // Moves the contents out of the frame, which is of no further use. Cases that break out of the
    // switch share the error at the end.
    std::optional<PropertyList> valueOf(Frame& frame) {
        switch (frame.element) {
        case Element::array:
            --containerDepth_;
            return PropertyList::array(std::move(frame.elements));
        case Element::dict:
            --containerDepth_;
            // The dict closed right after a <key>, a case start() cannot see because no further
            // element opens.
            if (frame.pendingKey) {
                stopInvalid("a key without a value");
                return std::nullopt;
            }
            return PropertyList::dictionary(PropertyList::Dictionary::fromEntries(std::move(frame.entries)));
        case Element::string:
            return PropertyList::string(std::move(frame.text));
        case Element::integer:
            if (auto value = parseInteger(frame.text))
                return value;
            break;
        case Element::real:
            if (auto value = parseReal(frame.text))
                return PropertyList::real(*value);
            break;
        case Element::date:
            if (auto value = parseDate(frame.text))
                return PropertyList::date(*value);
            break;
        case Element::data:
            try {
                std::string compact;
                // Base64 text is usually wrapped and indented, so white space is removed
                // throughout, not just at the ends.
                for (char c : frame.text)
                    if (!isWhitespace(c))
                        compact.push_back(c);
                return PropertyList::data(base64Decode(compact));
            } catch (const Base64Error&) {
            }
            break;
        case Element::trueValue:
            return PropertyList::boolean(true);
        case Element::falseValue:
            return PropertyList::boolean(false);
        case Element::plist:
        case Element::key:
            break;
        }
        stopInvalid("<" + nameOf(frame.element) + "> holds an invalid value");
        return std::nullopt;
    }

    // Reads the line number from the parser, so it may be called only while read() still holds it.
    void stopInvalid(const std::string& detail) {
        stop(PropertyListError(PropertyListError::Kind::invalidXml,
                               "Property list is not valid: " + detail + " (line " +
                                   std::to_string(XML_GetCurrentLineNumber(parser_)) + ")"));
    }

    XML_Parser parser_ = nullptr;
    std::vector<Frame> stack_;
    int containerDepth_ = 0;
    std::optional<PropertyList> result_;
    // Doubles as the failed state: once set, the element and text handlers do nothing more.
    std::optional<PropertyListError> error_;
    plist::Budget budget_;
};

} // namespace

// A new reader for each document, since the stack, the budget and the error are not reset between
// reads.
PropertyList PropertyList::readXml(std::string_view bytes) { return XmlReader(bytes.size()).read(bytes); }

} // namespace tarvo
