/*
 * Keeps header fields in a plain list that lookups scan from the front, so order and repeated
 * names survive. Names are stored as given, and case is ignored only when comparing.
 */
#include "Platform/HttpHeaders.hpp"

#include <algorithm>

namespace tarvo {

namespace {
// Maps only A to Z, so the result does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_)
        if (equalsIgnoringCase(fieldName, name))
            return value;
    return std::nullopt;
}

std::vector<std::string> HttpHeaders::getAll(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [fieldName, value] : fields_)
        if (equalsIgnoringCase(fieldName, name))
            values.push_back(value);
    return values;
}

// The new field goes to the end, not to the old place: setting "accept" on Accept, Host gives
// Host, accept.
void HttpHeaders::set(std::string_view name, std::string value) {
    remove(name);
    fields_.emplace_back(std::string(name), std::move(value));
}

void HttpHeaders::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& field) { return equalsIgnoringCase(field.first, name); });
}

} // namespace tarvo
