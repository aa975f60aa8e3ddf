// Writer of the XML form, laid out the way the system's own tools write it: the standard
// declaration and document type, one element per line, a tab per nesting level, base64 data
// in lines of 76 characters, and dates in whole seconds with "Z".

#include "Platform/Base64.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/PropertyListUnicode.hpp"

#include <date/date.h>

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace tarvo {
namespace {

constexpr std::string_view header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                    "<plist version=\"1.0\">\n";
// A multiple of four, so each full line decodes by itself, to 57 bytes.
constexpr std::size_t base64LineLength = 76;

[[noreturn]] void notWritable(const std::string& detail) {
    throw PropertyListError(PropertyListError::Kind::notWritable,
                            "Cannot write XML property list: " + detail);
}

/// Escapes text for element content. Carriage returns become character references, since an
/// XML reader turns a raw one into a line feed.
void appendEscaped(std::string& out, const std::string& text) {
    // The converted text is thrown away; only its success matters. The byte tests below need it,
    // since in valid UTF-8 0xEF can only begin a three-byte sequence.
    if (!plist::utf8ToUtf16(text))
        notWritable("a string is not valid UTF-8");
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        // Plain char may be signed, which would make bytes from 0x80 up negative and reject them
        // as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
            notWritable("a string holds a control character, which XML cannot carry");
        // U+FFFE and U+FFFF are not XML characters either (UTF-8 EF BF BE and EF BF BF).
        if (byte == 0xEF && index + 2 < text.size() && static_cast<unsigned char>(text[index + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[index + 2]) & 0xFE) == 0xBE)
            notWritable("a string holds a noncharacter, which XML cannot carry");
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out.push_back(c);
        }
    }
}

std::string formatReal(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "+infinity" : "-infinity";
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // whatever the locale: 0.1 stays "0.1". That takes at most 24 characters, so the buffer
    // suffices and the error code goes unchecked.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string formatDate(PropertyList::Date date) {
    // Rounds towards the past, also before the reference date: -0.5 becomes -1 and is written
    // 2000-12-31T23:59:59Z, where truncation would give the first second of 2001.
    const double seconds = std::floor(date.secondsSinceReferenceDate);
    // Years 1 to 9999, the range that four digits can write.
    constexpr double earliest = -63113904000.0; // 0001-01-01T00:00:00Z
    constexpr double latest = 252423993599.0;   // 9999-12-31T23:59:59Z
    // Must come before the cast below, which is undefined for NaN, infinities and values the
    // integer cannot hold. NaN would pass both comparisons, hence the separate test.
    if (!std::isfinite(seconds) || seconds < earliest || seconds > latest)
        notWritable("a date is outside the years 1 to 9999");
    using namespace date;
    // Moves the count from 2001-01-01 to the Unix epoch of 1970; 0 becomes 978307200.
    const std::int64_t total = static_cast<std::int64_t>(seconds) + 978307200;
    const sys_seconds time{std::chrono::seconds(total)};
    // Floor, not truncation, keeps the time of day between 0 and 86399 seconds for dates before
    // 1970 too.
    const sys_days day = floor<days>(time);
    const year_month_day ymd(day);
    const hh_mm_ss<std::chrono::seconds> clock(time - day);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

// Builds the document in out_ by walking the tree: add writes scalars through the helpers and
// hands arrays and dictionaries to container, which calls add for their entries. When a value
// cannot be written, the exception leaves write and no partial text is returned.
class XmlWriter {
public:
    std::string write(const PropertyList& root) {
        out_ = header;
        add(root, 0, 0);
        out_ += "</plist>\n";
        return std::move(out_);
    }

private:
    void indent(int level) { out_.append(static_cast<std::size_t>(level), '\t'); }

    // Text goes directly between the tags, as added whitespace would become part of a string. The
    // name is not escaped, so it must be a plain tag name.
    void element(int level, std::string_view name, const std::string& text) {
        indent(level);
        out_ += fmt::format("<{}>", name);
        appendEscaped(out_, text);
        out_ += fmt::format("</{}>\n", name);
    }

    // Lines sit at the level of the tags, not one deeper. 60 bytes encode to 80 characters, giving
    // lines of 76 and 4; empty data gives just the two tags.
    void data(int level, const PropertyList::Data& bytes) {
        indent(level);
        out_ += "<data>\n";
        const std::string text = base64Encode(bytes);
        for (std::size_t start = 0; start < text.size(); start += base64LineLength) {
            indent(level);
            out_.append(text, start, base64LineLength);
            out_.push_back('\n');
        }
        indent(level);
        out_ += "</data>\n";
    }

    void add(const PropertyList& value, int level, int depth) {
        switch (value.kind()) {
        case PropertyList::Kind::string:
            return element(level, "string", *value.asString());
        case PropertyList::Kind::integer:
            // An integer without a signed form is written from its unsigned one.
            if (auto number = value.asInteger())
                return element(level, "integer", std::to_string(*number));
            return element(level, "integer", std::to_string(*value.asUnsignedInteger()));
        case PropertyList::Kind::real:
            return element(level, "real", formatReal(*value.asReal()));
        case PropertyList::Kind::boolean:
            indent(level);
            out_ += *value.asBoolean() ? "<true/>\n" : "<false/>\n";
            return;
        case PropertyList::Kind::date:
            return element(level, "date", formatDate(*value.asDate()));
        case PropertyList::Kind::data:
            return data(level, *value.asData());
        case PropertyList::Kind::array:
        case PropertyList::Kind::dictionary:
            return container(value, level, depth + 1);
        }
    }

    void container(const PropertyList& value, int level, int depth) {
        // The root container has depth 1 and scalars add nothing, so maxDepth containers inside
        // one another pass and one more throws. This also bounds the recursion between add and
        // container.
        if (depth > PropertyList::maxDepth)
            throw PropertyListError(PropertyListError::Kind::tooDeep, "Property list is nested too deeply");
        const PropertyList::Array* elements = value.asArray();
        const std::string_view name = elements ? "array" : "dict";
        const bool empty = elements ? elements->empty() : value.asDictionary()->empty();
        indent(level);
        if (empty) {
            out_ += fmt::format("<{}/>\n", name);
            return;
        }
        out_ += fmt::format("<{}>\n", name);
        if (elements) {
            for (const PropertyList& element : *elements)
                add(element, level + 1, depth);
        } else {
            // A key and its value are siblings at one level; a reader pairs each value with the
            // key just before it, so these two calls must keep their order.
            for (const auto& [key, entry] : *value.asDictionary()) {
                element(level + 1, "key", key);
                add(entry, level + 1, depth);
            }
        }
        indent(level);
        out_ += fmt::format("</{}>\n", name);
    }

    std::string out_;
};

} // namespace

std::string PropertyList::toXml() const { return XmlWriter().write(*this); }

} // namespace tarvo
