#pragma once

#include "Platform/Json.hpp"

#include <chrono>
#include <optional>
#include <variant>

namespace tarvo {

/// The phase of the customer subscription behind a licence, with the dates of that phase. Its
/// JSON form is the service's: a "state" text and snake-case date keys.
struct SubscriptionState {
    using Date = std::chrono::system_clock::time_point;

    struct Renewing {
        Date renewsAt;
        bool operator==(const Renewing&) const = default;
    };
    struct Canceling {
        Date endsAt;
        Date canceledAt;
        bool operator==(const Canceling&) const = default;
    };
    struct Trialing {
        Date trialEndsAt;
        std::optional<Date> canceledAt;
        bool operator==(const Trialing&) const = default;
    };
    struct PastDue {
        Date gracePeriodEndsAt;
        bool operator==(const PastDue&) const = default;
    };
    struct Paused {
        bool operator==(const Paused&) const = default;
    };
    struct Lapsed {
        bool operator==(const Lapsed&) const = default;
    };

    enum class Kind { renewing, canceling, trialing, pastDue, paused, lapsed };

    std::variant<Renewing, Canceling, Trialing, PastDue, Paused, Lapsed> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const SubscriptionState&) const = default;
};

void to_json(Json& out, const SubscriptionState& state);
void from_json(const Json& in, SubscriptionState& state);

} // namespace tarvo
