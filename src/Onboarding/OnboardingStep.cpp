/*
 * Makes the steps of the wizard as values: a kind plus the data that kind needs, with the other
 * fields left at their defaults. The factories are the one way in, since the constructor is
 * private, and those that carry an app go through withApp(). Equality and hash rest on that rule:
 * equality can compare every field whatever the kind, while the hash reads just the fields the
 * kind fills.
 */
#include "Onboarding/OnboardingStep.hpp"

#include <functional>

namespace tarvo {

namespace {

// Folds one more hash into the seed. The shifted copies of the seed make the result depend on the
// order of the calls, so equal steps must mix their fields in the same order. Overflow wraps, as
// the type is unsigned.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

// The single place that sets app_, which is why app() is non-null for every kind made through here
// and null for the rest.
OnboardingStep OnboardingStep::withApp(Kind kind, App app) {
    OnboardingStep step(kind);
    step.app_ = std::move(app);
    return step;
}

OnboardingStep OnboardingStep::importLegacyKey(std::string bundleIdentifier) {
    OnboardingStep step(Kind::importLegacyKey);
    step.bundleIdentifier_ = std::move(bundleIdentifier);
    return step;
}

// The arguments are taken by value and moved on, so a caller that passes temporaries pays for no
// copy of the app or the key texts.
OnboardingStep OnboardingStep::backupKey(App app, SecretText privateKey, std::string publicKey) {
    OnboardingStep step = withApp(Kind::backupKey, std::move(app));
    step.privateKey_ = std::move(privateKey);
    step.publicKey_ = std::move(publicKey);
    return step;
}

OnboardingStep OnboardingStep::configureSparkle(App app, std::string publicKey) {
    OnboardingStep step = withApp(Kind::configureSparkle, std::move(app));
    step.publicKey_ = std::move(publicKey);
    return step;
}

OnboardingStep OnboardingStep::fork(App app) { return withApp(Kind::fork, std::move(app)); }

OnboardingStep OnboardingStep::codesign(App app) { return withApp(Kind::codesign, std::move(app)); }

OnboardingStep OnboardingStep::notarization(App app) { return withApp(Kind::notarization, std::move(app)); }

OnboardingStep OnboardingStep::finish(App app, bool isFullSetup) {
    OnboardingStep step = withApp(Kind::finish, std::move(app));
    step.isFullSetup_ = isFullSetup;
    return step;
}

// Not the same as the enum's value: the ten kinds share eight positions, 0 to 7. backupKey, for
// example, has the enum value 4 but the position 2, which it shares with importLegacyKey. A new
// kind needs a case here, or it falls through to 0.
int OnboardingStep::number() const {
    switch (kind_) {
    case Kind::chooseHosting:
        return 0;
    case Kind::registerApp:
    case Kind::configureS3:
        return 1;
    case Kind::importLegacyKey:
    case Kind::backupKey:
        return 2;
    case Kind::configureSparkle:
        return 3;
    case Kind::fork:
        return 4;
    case Kind::codesign:
        return 5;
    case Kind::notarization:
        return 6;
    case Kind::finish:
        return 7;
    }
    return 0;
}

const char* OnboardingStep::title() const {
    switch (kind_) {
    case Kind::chooseHosting:
        return "Choose Hosting";
    case Kind::registerApp:
        return "Register App";
    case Kind::configureS3:
        return "Configure S3";
    case Kind::importLegacyKey:
        return "Import Signing Key";
    case Kind::backupKey:
        return "Back Up Your Key";
    case Kind::configureSparkle:
        return "Configure Sparkle";
    case Kind::fork:
        return "Choose Setup";
    case Kind::codesign:
        return "Code Signing";
    case Kind::notarization:
        return "Notarization";
    case Kind::finish:
        return "Finish";
    }
    return "";
}

bool operator==(const OnboardingStep& a, const OnboardingStep& b) {
    if (a.kind_ != b.kind_)
        return false;
    // Settles that both steps have an app or neither has, so the next test can check a alone and
    // still dereference b.
    if (a.app_.has_value() != b.app_.has_value())
        return false;
    if (a.app_ && a.app_->id() != b.app_->id())
        return false;
    // Fields the kind doesn't use hold their defaults on both sides and compare equal, so no
    // switch on the kind is needed.
    return a.bundleIdentifier_ == b.bundleIdentifier_ && a.privateKey_ == b.privateKey_ &&
           a.publicKey_ == b.publicKey_ && a.isFullSetup_ == b.isFullSetup_;
}

// Two steps that are equal must hash alike, so the app goes in by its id alone: a renamed copy of
// the app gives the same hash. A field added to a step may be left out here at the cost of more
// collisions, but one that == ignores must not be mixed in.
std::size_t OnboardingStep::hash() const {
    std::size_t seed = std::hash<int>{}(static_cast<int>(kind_));
    if (app_)
        combine(seed, std::hash<std::string>{}(app_->id().toString()));
    switch (kind_) {
    case Kind::importLegacyKey:
        combine(seed, std::hash<std::string>{}(bundleIdentifier_));
        break;
    case Kind::backupKey:
        combine(seed, std::hash<std::string>{}(privateKey_.reveal()));
        combine(seed, std::hash<std::string>{}(publicKey_));
        break;
    case Kind::configureSparkle:
        combine(seed, std::hash<std::string>{}(publicKey_));
        break;
    case Kind::finish:
        combine(seed, std::hash<unsigned char>{}(isFullSetup_ ? 1 : 0));
        break;
    // The remaining kinds have no payload beyond the app, which is already mixed in.
    default:
        break;
    }
    return seed;
}

} // namespace tarvo
