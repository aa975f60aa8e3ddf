#pragma once

// The Xcode page of one app: the project or workspace chosen in a file dialog and the scheme
// picked from its listing, stored at once while complete.

#include "Settings/Xcode/XcodeSettingsModel.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QFileDialog;
class QLabel;
class QStackedWidget;

namespace tarvo {

class ErrorAlert;
class MiddleElidedLabel;

class XcodeSettingsView : public QWidget {
public:
    /// Listings run on the worker pool unless `run` says otherwise.
    XcodeSettingsView(std::string bundleIdentifier, std::shared_ptr<StorageControllerProtocol> storage,
                      XcodeSettingsModel::ListSchemes listSchemes = {}, BlockingRunner run = {},
                      QWidget* parent = nullptr);
    ~XcodeSettingsView() override;

    XcodeSettingsModel& model() { return model_; }
    /// Opens the project dialog ("Browse...").
    void browse();
    QFileDialog* fileDialog() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    XcodeSettingsModel model_;
    ErrorAlert* alert_;
    QStackedWidget* project_;
    QLabel* projectIcon_;
    MiddleElidedLabel* projectName_;
    QWidget* schemeBox_;
    QStackedWidget* scheme_;
    QComboBox* schemes_;
    std::vector<std::string> listed_;
    QPointer<QFileDialog> dialog_;
    TaskRunner listings_;
};

} // namespace tarvo
