#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

/// A 128-bit universally unique identifier. Its text is the canonical 8-4-4-4-12 form in
/// upper-case hexadecimal; parsing accepts either case, but only that form.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    /// The nil UUID (all zero).
    Uuid() = default;
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    /// Version 4: random bytes from the system's secure generator.
    static Uuid random();
    /// Version 5: name-based with SHA-1 over the namespace's bytes and the name's UTF-8 bytes.
    static Uuid nameBased(const Uuid& nameSpace, std::string_view name);
    static std::optional<Uuid> parse(std::string_view text);

    /// The name spaces that RFC 4122 defines.
    static Uuid dnsNamespace();
    static Uuid urlNamespace();
    static Uuid oidNamespace();
    static Uuid x500Namespace();

    std::string toString() const;
    const Bytes& bytes() const { return bytes_; }
    /// The version field (4 for random, 5 for name-based).
    int version() const { return bytes_[6] >> 4; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

} // namespace tarvo

template <> struct std::hash<tarvo::Uuid> { std::size_t operator()(const tarvo::Uuid& uuid) const noexcept; };
