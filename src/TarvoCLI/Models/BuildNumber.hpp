#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo {

/// The release command's build-number override: an explicit positive number, one past the
/// highest released build ("auto"), or the UTC time as yyyyMMddHHmmss ("timestamp").
class BuildNumber {
public:
    enum class Kind { explicitNumber, automatic, timestamp };

    static BuildNumber explicitNumber(std::int64_t number) {
        return BuildNumber(Kind::explicitNumber, number);
    }
    static BuildNumber automatic() { return BuildNumber(Kind::automatic, 0); }
    static BuildNumber timestamp() { return BuildNumber(Kind::timestamp, 0); }

    /// The option text's value: "auto" or "timestamp" in any case, or a decimal number above 0
    /// (an optional sign, digits only, within 64 bits). Absent for anything else.
    static std::optional<BuildNumber> fromArgument(std::string_view text);

    Kind kind() const { return kind_; }
    std::int64_t number() const { return number_; }

    /// The number to use; absent for `automatic`, which the caller computes from the releases.
    std::optional<std::int64_t> resolve(std::chrono::system_clock::time_point now) const;

    bool operator==(const BuildNumber&) const = default;

private:
    BuildNumber(Kind kind, std::int64_t number) : kind_(kind), number_(number) {}

    Kind kind_;
    std::int64_t number_;
};

} // namespace tarvo
