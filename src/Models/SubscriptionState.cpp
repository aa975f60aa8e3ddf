/*
 * Translates a subscription's phase between a variant and one flat JSON object, where the "state"
 * text decides which date keys stand beside it. State names and keys must match in both functions,
 * since decoding picks the alternative by the text that encoding wrote. Only a trial's
 * cancellation date may be absent; the other dates are required.
 */
#include "Models/SubscriptionState.hpp"

#include "Models/Overloaded.hpp"

namespace tarvo {

using Date = SubscriptionState::Date;

void to_json(Json& out, const SubscriptionState& state) {
    json::ObjectWriter writer;
    // There is no catch-all handler, so an alternative added to the variant fails to compile here
    // until it gets a branch. The decoder gives no such help and needs its branch added by hand.
    std::visit(
        Overloaded{
            [&](const SubscriptionState::Renewing& s) {
                writer.set("state", std::string("renewing")).set("renews_at", s.renewsAt);
            },
            [&](const SubscriptionState::Canceling& s) {
                writer.set("state", std::string("canceling"))
                    .set("ends_at", s.endsAt)
                    .set("canceled_at", s.canceledAt);
            },
            [&](const SubscriptionState::Trialing& s) {
                writer.set("state", std::string("trialing"))
                    .set("trial_ends_at", s.trialEndsAt)
                    .setIfPresent("canceled_at", s.canceledAt);
            },
            [&](const SubscriptionState::PastDue& s) {
                writer.set("state", std::string("past_due")).set("grace_period_ends_at", s.gracePeriodEndsAt);
            },
            [&](const SubscriptionState::Paused&) { writer.set("state", std::string("paused")); },
            [&](const SubscriptionState::Lapsed&) { writer.set("state", std::string("lapsed")); },
        },
        state.value);
    out = writer.take();
}

// The new value is built in full before it is assigned, so a missing date or an unknown text
// throws with state unchanged.
void from_json(const Json& in, SubscriptionState& state) {
    json::ObjectReader reader(in);
    const auto name = reader.required<std::string>("state");
    if (name == "renewing")
        state.value = SubscriptionState::Renewing{reader.required<Date>("renews_at")};
    else if (name == "canceling") {
        auto endsAt = reader.required<Date>("ends_at");
        state.value = SubscriptionState::Canceling{endsAt, reader.required<Date>("canceled_at")};
    } else if (name == "trialing") {
        auto trialEndsAt = reader.required<Date>("trial_ends_at");
        state.value = SubscriptionState::Trialing{trialEndsAt, reader.optional<Date>("canceled_at")};
    } else if (name == "past_due")
        state.value = SubscriptionState::PastDue{reader.required<Date>("grace_period_ends_at")};
    else if (name == "paused")
        state.value = SubscriptionState::Paused{};
    else if (name == "lapsed")
        state.value = SubscriptionState::Lapsed{};
    else
        throw DecodingError(DecodingError::Kind::dataCorrupted, "Unknown subscription state: " + name,
                            {"state"});
}

} // namespace tarvo
