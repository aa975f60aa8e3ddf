#include "Models/Channel.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>

namespace tarvo::channel {

namespace {

bool isNameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// The whole name must have the shape ^[a-z0-9]([a-z0-9-]*[a-z0-9])?$: ASCII lower-case letters,
// digits and hyphens, starting and ending with a letter or digit. A trailing line break is part
// of the name and fails.
bool hasNameShape(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), isNameCharacter) && name.front() != '-' &&
           name.back() != '-';
}

} // namespace

const std::set<std::string>& reservedNames() {
    static const std::set<std::string> names{"unreleased"};
    return names;
}

void validate(std::string_view name) {
    if (graphemeCount(name) > maxLength)
        throw ChannelError::tooLong(static_cast<std::int64_t>(maxLength));
    if (!hasNameShape(name))
        throw ChannelError::invalidFormat();
    if (reservedNames().count(std::string(name)))
        throw ChannelError::reserved(std::string(name));
}

std::optional<std::string> normalize(std::string_view text) {
    const std::string trimmed = trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty() || trimmed == "stable")
        return std::nullopt;
    validate(trimmed);
    return trimmed;
}

} // namespace tarvo::channel
