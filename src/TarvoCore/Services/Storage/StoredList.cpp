#include "TarvoCore/Services/Storage/StoredList.hpp"

#include "Platform/Unicode.hpp"

namespace tarvo::storedlist {

std::optional<std::vector<std::string>> split(std::string_view text) {
    // Checked whole first, so the scan below meets only well-formed JSON: it then needs to
    // follow no more than strings and nesting to find the commas between the elements.
    if (!Json::accept(text) || !Json::parse(text).is_array())
        return std::nullopt;
    const std::size_t open = text.find('[');
    const std::size_t close = text.rfind(']');
    std::vector<std::string> elements;
    std::size_t start = open + 1;
    int depth = 0;
    bool inString = false;
    for (std::size_t i = start; i < close; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}')
            --depth;
        else if (c == ',' && depth == 0) {
            elements.push_back(trimmingWhitespaceAndNewlines(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    std::string last = trimmingWhitespaceAndNewlines(text.substr(start, close - start));
    if (!last.empty() || !elements.empty())
        elements.push_back(std::move(last));
    return elements;
}

std::string encoded(const Json& value) { return json::dump(value); }

Json withUnknownMembers(Json written, const Json& stored, const Json& known) {
    if (!written.is_object() || !stored.is_object() || !known.is_object())
        return written;
    for (const auto& [name, member] : stored.items()) {
        // A null member reads as absent: this version may well know it.
        if (member.is_null())
            continue;
        if (!known.contains(name)) {
            if (!written.contains(name))
                written[name] = member;
        } else if (written.contains(name)) {
            written[name] = withUnknownMembers(std::move(written[name]), member, known[name]);
        }
    }
    return written;
}

} // namespace tarvo::storedlist
