#pragma once

// The application settings window's one choice: whether self-updates follow the beta channel.
// The value lives only in the preferences suite; every read comes from it and every change goes
// to it at once, so another window or a restart sees the same.

#include "Platform/PreferencesSuite.hpp"
#include "Settings/ViewModel.hpp"

#include <functional>

namespace tarvo {

class TarvoSettingsModel : public ViewModel {
public:
    explicit TarvoSettingsModel(PreferencesSuite preferences = PreferencesSuite::standard())
        : preferences_(std::move(preferences)) {}

    /// False when nothing, or something other than a boolean, is stored.
    bool betaChannelEnabled() const;
    /// The same, read from any suite: what the update check goes by.
    static bool betaChannelEnabled(const PreferencesSuite& preferences);
    /// Throws PreferencesError when the suite cannot be written.
    void setBetaChannelEnabled(bool enabled);

private:
    PreferencesSuite preferences_;
};

} // namespace tarvo
