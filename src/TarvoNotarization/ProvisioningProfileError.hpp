#pragma once

#include "Platform/Error.hpp"
#include "TarvoNotarization/ProvisioningProfileType.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace tarvo {

/// Why a provisioning profile cannot be read, installed or used for a Developer ID release.
class ProvisioningProfileError : public Error {
public:
    enum class Kind {
        unreadable,
        developmentProfileEmbedded,
        wrongTypeForDeveloperID,
        expired,
        malformedPlist,
        /// The profile's UUID is not in canonical form, so it cannot name the installed file.
        invalidUUID,
        /// A field the checks rely on holds a value of another type.
        invalidField,
    };

    /// The page of Apple's developer portal that lists the account's provisioning profiles.
    static constexpr const char* profilePortalAddress =
        "https://developer.apple.com/account/resources/profiles/list";

    static ProvisioningProfileError unreadable(const std::string& detail);
    static ProvisioningProfileError developmentProfileEmbedded(const std::string& name,
                                                               long long deviceCount);
    static ProvisioningProfileError wrongTypeForDeveloperID(const std::string& name,
                                                            ProvisioningProfileType type);
    /// `unixSeconds`: the expiry, in seconds since 1970 (a profile's date may lie centuries away).
    static ProvisioningProfileError expired(const std::string& name, std::int64_t unixSeconds);
    static ProvisioningProfileError malformedPlist();
    static ProvisioningProfileError invalidUUID(const std::string& uuid);
    /// `field` holds something other than `expected` ("a date", "a list of texts").
    static ProvisioningProfileError invalidField(const std::string& field, const std::string& expected);

    Kind kind() const { return kind_; }
    /// The profile's name, for the cases that carry one.
    const std::string& name() const { return name_; }

    /// The date the way the messages show it: abbreviated date and short time, local time zone.
    static std::string formatDate(std::chrono::system_clock::time_point date);
    static std::string formatDate(std::int64_t unixSeconds);

private:
    ProvisioningProfileError(Kind kind, const std::string& text, std::string name = {})
        : Error(text), kind_(kind), name_(std::move(name)) {}

    Kind kind_;
    std::string name_;
};

} // namespace tarvo
