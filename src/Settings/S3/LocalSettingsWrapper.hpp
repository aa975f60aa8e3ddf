#pragma once

// The "S3 Storage" page of a self-hosted app: the S3 storage form for the app, the whole app saved
// through the host's action after every change of its storage configuration, and a failed save
// shown in the "Error" alert. The host builds a fresh page for each app.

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
    /// `onSave` must report on the UI thread; a report that comes after the page has gone is fine.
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
