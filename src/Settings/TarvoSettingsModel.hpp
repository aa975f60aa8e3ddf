#pragma once

// The application settings window's one choice: whether self-updates follow the beta channel.
// The value lives only in the preferences suite; every read comes from it and every change goes
// to it through the settings queue (the UI thread never waits for the file's lock), so another
// window or a restart sees the same. Until a change is written the switch shows it as asked.

#include "Platform/PreferencesSuite.hpp"
#include "Settings/ViewModel.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo {

class TarvoSettingsModel : public ViewModel {
public:
    explicit TarvoSettingsModel(PreferencesSuite preferences = PreferencesSuite::standard());
    ~TarvoSettingsModel();
    TarvoSettingsModel(const TarvoSettingsModel&) = delete;
    TarvoSettingsModel& operator=(const TarvoSettingsModel&) = delete;

    /// False when nothing, or something other than a boolean, is stored.
    bool betaChannelEnabled() const;
    /// The same, read from any suite: what the update check goes by.
    static bool betaChannelEnabled(const PreferencesSuite& preferences);
    /// A failed write is error(), and the switch shows what is stored again.
    void setBetaChannelEnabled(bool enabled);
    /// A change asked for and not written yet.
    bool isSaving() const;
    /// The last write's failure, until cleared.
    const std::exception_ptr& error() const { return error_; }
    void clearError() { error_ = nullptr; }

private:
    struct Writes;
    PreferencesSuite preferences_;
    std::shared_ptr<Writes> writes_;
    std::exception_ptr error_;
};

} // namespace tarvo
