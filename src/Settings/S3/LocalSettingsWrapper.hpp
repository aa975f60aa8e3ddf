#pragma once

// The "S3 Storage" page of a self-hosted app: the S3 storage form for the app, the whole app saved
// through the host's action after every change of its storage configuration (also when the page
// is left while a save runs), and a failed save shown in the "Error" alert. The host builds a
// fresh page for each app.

#include "KeyChain/KeyChainStore.hpp"
#include "Settings/S3/LocalSettingsModel.hpp"
#include "Settings/S3/S3SettingsModel.hpp"

#include <QWidget>

#include <memory>

namespace tarvo {

class ErrorAlert;
class S3SettingsView;

class LocalSettingsWrapper : public QWidget {
public:
    /// `onSave` must report on the UI thread. A save started here runs on after the page has gone,
    /// with the copy that waits behind it, so `onSave` must not rely on the page.
    LocalSettingsWrapper(std::shared_ptr<KeyChainStore> keyChain, LocalApp app,
                         LocalSettingsModel::Save onSave, QWidget* parent = nullptr,
                         S3SettingsModel::Checker check = {});

    LocalSettingsModel& model() { return model_; }
    S3SettingsView* form() const { return form_; }

private:
    LocalSettingsModel model_;
    S3SettingsView* form_;
    ErrorAlert* alert_;
};

} // namespace tarvo
