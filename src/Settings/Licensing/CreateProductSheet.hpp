#pragma once

// The "New Product" sheet: name, identifier, device limit and duration, and Create.

#include "Settings/Licensing/CreateProductModel.hpp"

#include <QDialog>

#include <memory>

class QLineEdit;

namespace tarvo {

class ErrorAlert;
class HeaderButton;

class CreateProductSheet : public QDialog {
public:
    explicit CreateProductSheet(std::shared_ptr<CreateProductModel> model, QWidget* parent = nullptr);
    /// A creation still running outlives the sheet; it no longer draws here.
    ~CreateProductSheet() override;

    CreateProductModel& model() const { return *model_; }

private:
    void refresh();

    std::shared_ptr<CreateProductModel> model_;
    HeaderButton* create_;
    QLineEdit* identifier_;
    ErrorAlert* alert_;
};

} // namespace tarvo
