#pragma once

// The page the first-run wizard shows, with what that page needs that the wizard's controller
// does not hold itself: the app being set up, the key texts of the backup page, the chosen path.

#include "Models/App.hpp"
#include "Models/Secret.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace tarvo {

class OnboardingStep {
public:
    /// In the order of the wizard's path; the order is also each case's discriminator.
    enum class Kind {
        chooseHosting,
        registerApp,
        configureS3,
        importLegacyKey,
        backupKey,
        configureSparkle,
        fork,
        codesign,
        notarization,
        finish,
    };

    static OnboardingStep chooseHosting() { return OnboardingStep(Kind::chooseHosting); }
    static OnboardingStep registerApp() { return OnboardingStep(Kind::registerApp); }
    static OnboardingStep configureS3() { return OnboardingStep(Kind::configureS3); }
    static OnboardingStep importLegacyKey(std::string bundleIdentifier);
    /// `privateKey` is the Base64 of the key's stored bytes; `publicKey` the Base64 of its 32-byte
    /// public key.
    static OnboardingStep backupKey(App app, SecretText privateKey, std::string publicKey);
    static OnboardingStep configureSparkle(App app, std::string publicKey);
    static OnboardingStep fork(App app);
    static OnboardingStep codesign(App app);
    static OnboardingStep notarization(App app);
    static OnboardingStep finish(App app, bool isFullSetup);

    Kind kind() const { return kind_; }
    /// The zero-based position on the full-setup path; alternative pages share one.
    int number() const;
    const char* title() const;

    /// The app of the cases that carry one, else nullptr.
    const App* app() const { return app_ ? &*app_ : nullptr; }
    /// importLegacyKey's; empty for the other cases.
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    /// backupKey's; empty for the other cases.
    const SecretText& privateKey() const { return privateKey_; }
    /// backupKey's and configureSparkle's; empty for the other cases.
    const std::string& publicKey() const { return publicKey_; }
    bool isFullSetup() const { return isFullSetup_; }

    /// Same case and equal payloads, where an app counts only by its id: two copies of one app
    /// with another name, icon or releases are the same step.
    friend bool operator==(const OnboardingStep& a, const OnboardingStep& b);

    /// Consistent with ==: the discriminator, the app's id, the texts, the flag.
    std::size_t hash() const;

private:
    explicit OnboardingStep(Kind kind) : kind_(kind) {}
    static OnboardingStep withApp(Kind kind, App app);

    Kind kind_;
    std::optional<App> app_;
    std::string bundleIdentifier_;
    SecretText privateKey_;
    std::string publicKey_;
    bool isFullSetup_ = false;
};

} // namespace tarvo

template <> struct std::hash<tarvo::OnboardingStep> {
    std::size_t operator()(const tarvo::OnboardingStep& step) const noexcept { return step.hash(); }
};
