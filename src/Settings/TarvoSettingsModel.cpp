#include "Settings/TarvoSettingsModel.hpp"

#include "Platform/Log.hpp"
#include "Settings/TarvoSettingsKeys.hpp"
#include "TarvoUI/Support/SettingsWrites.hpp"

namespace tarvo {

struct TarvoSettingsModel::Writes {
    /// The window's model while it exists; what a write reports goes to it.
    TarvoSettingsModel* owner = nullptr;
    /// The value last asked for while writes of it are under way.
    std::optional<bool> unsaved;
    int running = 0;
};

TarvoSettingsModel::TarvoSettingsModel(PreferencesSuite preferences)
    : preferences_(std::move(preferences)), writes_(std::make_shared<Writes>()) {
    writes_->owner = this;
}

TarvoSettingsModel::~TarvoSettingsModel() { writes_->owner = nullptr; }

bool TarvoSettingsModel::betaChannelEnabled() const {
    if (writes_->unsaved)
        return *writes_->unsaved;
    return betaChannelEnabled(preferences_);
}

bool TarvoSettingsModel::betaChannelEnabled(const PreferencesSuite& preferences) {
    try {
        std::optional<PropertyList> item = preferences.object(TarvoSettingsKeys::betaChannelEnabled);
        return item && item->asBoolean().value_or(false);
    } catch (const PreferencesError& error) {
        // Shown off; a change of it says that the file cannot be read and writes nothing.
        Log("settings").error("{}", error.what());
        return false;
    }
}

bool TarvoSettingsModel::isSaving() const { return writes_->running > 0; }

void TarvoSettingsModel::setBetaChannelEnabled(bool enabled) {
    writes_->unsaved = enabled;
    ++writes_->running;
    notify();
    SettingsWrites::submit(
        [preferences = preferences_, enabled]() mutable {
            preferences.set(TarvoSettingsKeys::betaChannelEnabled, PropertyList::boolean(enabled));
        },
        [writes = writes_](std::exception_ptr error) {
            if (--writes->running == 0 || error)
                writes->unsaved.reset();
            if (!writes->owner)
                return;
            if (error)
                writes->owner->error_ = error;
            writes->owner->notify();
        });
}

} // namespace tarvo
