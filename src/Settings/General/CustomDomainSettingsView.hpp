#pragma once

// The custom domain box of a service-hosted app's general page: the domain field, whose text
// belongs to the page, and the status of the CNAME check in the box's header.

#include "Settings/General/CustomDomainModel.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace tarvo {

class CustomDomainSettingsView : public QWidget {
public:
    /// Lookups run on the worker pool unless `run` says otherwise.
    CustomDomainSettingsView(std::string domain, std::optional<std::string> expectedCNAME,
                             std::function<void(const std::string&)> onChange,
                             CustomDomainModel::Lookup lookup = CustomDomainModel::systemLookup(),
                             Clock& clock = Clock::system(), BlockingRunner run = {},
                             QWidget* parent = nullptr);
    ~CustomDomainSettingsView() override;

    CustomDomainModel& model() { return model_; }
    QLineEdit* field() const { return field_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    CustomDomainModel model_;
    std::function<void(const std::string&)> onChange_;
    QLineEdit* field_;
    QLabel* status_;
    // After the model, so that it goes first and no lookup answers into a gone model.
    TaskRunner lookups_;
};

} // namespace tarvo
