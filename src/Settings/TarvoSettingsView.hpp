#pragma once

// The application settings window: the beta-channel switch over the account's API keys,
// scrolling together.

#include "Settings/TarvoSettingsModel.hpp"
#include "TarvoCore/App/APIKeysControllerProtocol.hpp"

#include <QWidget>

namespace tarvo {

class APIKeysSettingsView;
class Switch;

class TarvoSettingsView : public QWidget {
public:
    static constexpr int width = 520;
    static constexpr int height = 520;

    TarvoSettingsView(APIKeysControllerProtocol& apiKeysController,
                      PreferencesSuite preferences = PreferencesSuite::standard(), QWidget* parent = nullptr);

    TarvoSettingsModel& model() { return model_; }
    APIKeysSettingsView* apiKeys() const { return apiKeys_; }

private:
    TarvoSettingsModel model_;
    Switch* beta_;
    APIKeysSettingsView* apiKeys_;
};

} // namespace tarvo
