#pragma once

// The sheet in which the user names a new API key and picks its scope; the created key goes
// to the page through the model's hand-off, never shown here.

#include "Settings/APIKeys/CreateAPIKeyModel.hpp"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QLabel;
class QLineEdit;

namespace tarvo {

class ErrorAlert;
class HeaderButton;

class CreateAPIKeySheet : public QDialog {
public:
    CreateAPIKeySheet(std::shared_ptr<CreateAPIKeyModel> model, QWidget* parent = nullptr);
    /// A creation still running outlives the sheet; it no longer draws here.
    ~CreateAPIKeySheet() override;

    CreateAPIKeyModel& model() const { return *model_; }

private:
    void refresh();

    std::shared_ptr<CreateAPIKeyModel> model_;
    QLineEdit* name_;
    QButtonGroup* scopes_;
    QLabel* summary_;
    HeaderButton* create_;
    ErrorAlert* alert_;
};

} // namespace tarvo
