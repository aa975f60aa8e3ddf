#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::dsstore {

/// A four-character code: four bytes held as one number, the first character most significant.
struct FourCC {
    std::uint32_t rawValue = 0;

    constexpr FourCC() = default;
    constexpr explicit FourCC(std::uint32_t value) : rawValue(value) {}

    /// A code spelled in the source; anything but four characters does not compile.
    static consteval FourCC literal(const char (&text)[5]) {
        return FourCC(std::uint32_t(std::uint8_t(text[0])) << 24 |
                      std::uint32_t(std::uint8_t(text[1])) << 16 | std::uint32_t(std::uint8_t(text[2])) << 8 |
                      std::uint32_t(std::uint8_t(text[3])));
    }

    /// A code from text made at run time: exactly four characters, all of them ASCII.
    static std::optional<FourCC> fromString(std::string_view text);

    /// The four bytes as ASCII text, or "????" when one of them is not ASCII.
    std::string stringValue() const;
    std::string description() const { return stringValue(); }

    friend constexpr bool operator==(FourCC, FourCC) = default;

    static const FourCC null, bool_, long_, shor, comp, dutc, type, ustr, blob, book;
    static const FourCC iconView, listView, columnView, galleryView;
};

inline constexpr FourCC FourCC::null{};
inline constexpr FourCC FourCC::bool_ = FourCC::literal("bool");
inline constexpr FourCC FourCC::long_ = FourCC::literal("long");
inline constexpr FourCC FourCC::shor = FourCC::literal("shor");
inline constexpr FourCC FourCC::comp = FourCC::literal("comp");
inline constexpr FourCC FourCC::dutc = FourCC::literal("dutc");
inline constexpr FourCC FourCC::type = FourCC::literal("type");
inline constexpr FourCC FourCC::ustr = FourCC::literal("ustr");
inline constexpr FourCC FourCC::blob = FourCC::literal("blob");
inline constexpr FourCC FourCC::book = FourCC::literal("book");
inline constexpr FourCC FourCC::iconView = FourCC::literal("icnv");
inline constexpr FourCC FourCC::listView = FourCC::literal("Nlsv");
inline constexpr FourCC FourCC::columnView = FourCC::literal("clmv");
inline constexpr FourCC FourCC::galleryView = FourCC::literal("Flwv");

/// JSON form: {"rawValue": <unsigned 32-bit number>}.
void to_json(nlohmann::json& json, const FourCC& code);
void from_json(const nlohmann::json& json, FourCC& code);

} // namespace tarvo::dsstore

template <> struct std::hash<tarvo::dsstore::FourCC> {
    std::size_t operator()(tarvo::dsstore::FourCC code) const noexcept {
        return std::hash<std::uint32_t>()(code.rawValue);
    }
};
