#pragma once

// The two pages of the app's update key: the choice between the key of Sparkle's own key tool and
// a new one, and the backup of the app's private key.

#include "Onboarding/OnboardingController.hpp"
#include "Onboarding/OnboardingViews.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QWidget>

namespace tarvo {

class ImportLegacyKeyStep : public QWidget {
public:
    ImportLegacyKeyStep(OnboardingController& controller, QWidget* parent = nullptr);
};

class BackupKeyStep : public QWidget {
public:
    BackupKeyStep(OnboardingController& controller, App app, const SecretText& privateKey,
                  std::string publicKey, const OnboardingViews& views,
                  Clipboard& clipboard = Clipboard::system(), Clock& clock = Clock::system(),
                  QWidget* parent = nullptr);

    /// The Markdown of the explanation, with its link to the key rotation guide.
    static QString explanation();
};

} // namespace tarvo
