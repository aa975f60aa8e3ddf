#include "Settings/TarvoSettingsModel.hpp"

#include "Settings/TarvoSettingsKeys.hpp"

namespace tarvo {

bool TarvoSettingsModel::betaChannelEnabled() const { return betaChannelEnabled(preferences_); }

bool TarvoSettingsModel::betaChannelEnabled(const PreferencesSuite& preferences) {
    std::optional<PropertyList> item = preferences.object(TarvoSettingsKeys::betaChannelEnabled);
    return item && item->asBoolean().value_or(false);
}

void TarvoSettingsModel::setBetaChannelEnabled(bool enabled) {
    preferences_.set(TarvoSettingsKeys::betaChannelEnabled, PropertyList::boolean(enabled));
    notify();
}

} // namespace tarvo
