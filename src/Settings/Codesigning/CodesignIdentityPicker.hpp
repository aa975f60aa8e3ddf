#pragma once

// The card in which the user picks the Developer ID Application certificate an app is signed
// with. It looks the certificates up each time it appears; the choice belongs to the host.

#include "Settings/Codesigning/CodesignIdentityPickerModel.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QWidget>

class QComboBox;
class QStackedWidget;

namespace tarvo {

class ErrorAlert;

class CodesignIdentityPicker : public QWidget {
public:
    /// `discover` runs on the worker pool unless `run` says otherwise; by default it asks the
    /// keychain through `security`.
    CodesignIdentityPicker(std::optional<CodesignIdentity> selection,
                           CodesignIdentityPickerModel::OnSelect onSelect,
                           CodesignIdentityPickerModel::Discover discover = {}, BlockingRunner run = {},
                           QWidget* parent = nullptr);
    ~CodesignIdentityPicker() override;

    CodesignIdentityPickerModel& model() { return model_; }
    void setSelection(const std::optional<CodesignIdentity>& selection) { model_.setSelection(selection); }
    QComboBox* menu() const { return menu_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    CodesignIdentityPickerModel model_;
    ErrorAlert* alert_;
    QStackedWidget* content_;
    QComboBox* menu_;
    std::vector<CodesignIdentity> listed_;
    TaskRunner lookups_;
};

} // namespace tarvo
