#pragma once

#include "Models/LicenseActivation.hpp"
#include "Models/Product.hpp"
#include "Models/SubscriptionState.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo {

/// One issued licence. Its JSON form is also the service's.
struct License {
    using Date = std::chrono::system_clock::time_point;

    /// The status the licence list shows and filters by.
    struct DisplayStatus {
        struct Subscription {
            SubscriptionState state;
            bool operator==(const Subscription&) const = default;
        };
        struct Permanent {
            bool operator==(const Permanent&) const = default;
        };
        struct Active {
            Date expiresAt;
            bool operator==(const Active&) const = default;
        };
        struct Expired {
            Date expiresAt;
            bool operator==(const Expired&) const = default;
        };

        std::variant<Subscription, Permanent, Active, Expired> value;
        bool operator==(const DisplayStatus&) const = default;
    };

    Uuid id;
    std::string key;
    std::optional<Date> expiresAt;
    std::optional<std::string> customerEmail;
    /// As the service counted them; not tied to the length of `activations`.
    std::int64_t activationCount = 0;
    std::vector<LicenseActivation> activations;
    Date createdAt;
    Product product;
    std::optional<SubscriptionState> subscriptionState;

    /// A subscription's state wins; no expiry is permanent; an expiry strictly before `now` is
    /// expired, otherwise (also when equal) active.
    DisplayStatus displayStatus(Date now) const;
    /// The same, at the current time.
    DisplayStatus displayStatus() const { return displayStatus(std::chrono::system_clock::now()); }

    bool operator==(const License&) const = default;
};

/// "activations" is written also when empty.
void to_json(Json& out, const License& license);
void from_json(const Json& in, License& license);

} // namespace tarvo
