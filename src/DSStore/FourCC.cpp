#include "DSStore/FourCC.hpp"

#include <nlohmann/json.hpp>

namespace tarvo::dsstore {

std::optional<FourCC> FourCC::fromString(std::string_view text) {
    // Four user-perceived characters that are all ASCII are four bytes, except that a carriage
    // return followed by a line feed is one character: such a text never makes a code.
    if (text.size() != 4 || text.find("\r\n") != std::string_view::npos)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F)
            return std::nullopt;
        value = value << 8 | static_cast<unsigned char>(c);
    }
    return FourCC(value);
}

std::string FourCC::stringValue() const {
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i) {
        auto byte = static_cast<unsigned char>(rawValue >> (24 - 8 * i));
        if (byte > 0x7F)
            return "????";
        text[i] = static_cast<char>(byte);
    }
    return text;
}

void to_json(nlohmann::json& json, const FourCC& code) { json = nlohmann::json{{"rawValue", code.rawValue}}; }

void from_json(const nlohmann::json& json, FourCC& code) {
    const auto& raw = json.at("rawValue");
    if (!raw.is_number_unsigned() && !(raw.is_number_integer() && raw.get<std::int64_t>() >= 0))
        throw nlohmann::json::type_error::create(302, "rawValue must be an unsigned 32-bit integer", &json);
    auto value = raw.get<std::uint64_t>();
    if (value > 0xFFFFFFFFu)
        throw nlohmann::json::out_of_range::create(406, "rawValue does not fit 32 bits", &json);
    code = FourCC(static_cast<std::uint32_t>(value));
}

} // namespace tarvo::dsstore
