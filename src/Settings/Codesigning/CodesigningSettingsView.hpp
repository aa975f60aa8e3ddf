#pragma once

// The codesigning page of one app: the signing identity and the notarization keychain profile
// of its release settings, each change stored at once.

#include "Settings/Codesigning/AppReleaseSettingsModel.hpp"
#include "Settings/Codesigning/CodesignIdentityPickerModel.hpp"

#include <QLabel>
#include <QWidget>

class QLineEdit;

namespace tarvo {

class CodesignIdentityPicker;

/// The editing part: the identity card and the profile card, loading each time it appears.
class AppReleaseSettingsView : public QWidget {
public:
    AppReleaseSettingsView(std::string bundleIdentifier, std::shared_ptr<StorageControllerProtocol> storage,
                           CodesignIdentityPickerModel::Discover discover = {}, BlockingRunner run = {},
                           QWidget* parent = nullptr);
    ~AppReleaseSettingsView() override;

    AppReleaseSettingsModel& model() { return model_; }
    CodesignIdentityPicker* picker() const { return picker_; }
    QLineEdit* profileField() const { return profile_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AppReleaseSettingsModel model_;
    QLabel* unreadable_;
    CodesignIdentityPicker* picker_;
    QLineEdit* profile_;
};

class CodesigningSettingsView : public QWidget {
public:
    CodesigningSettingsView(std::string bundleIdentifier, std::shared_ptr<StorageControllerProtocol> storage,
                            CodesignIdentityPickerModel::Discover discover = {}, BlockingRunner run = {},
                            QWidget* parent = nullptr);

    AppReleaseSettingsView* settings() const { return settings_; }

private:
    AppReleaseSettingsView* settings_;
};

} // namespace tarvo
