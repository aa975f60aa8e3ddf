#pragma once

// The API keys page: the account's keys in a table, New Key, the one-time token sheet and the
// delete confirmation. The controller's blocking calls run one at a time on a worker of the
// page's own, and the page reads the controller only when a call has ended.

#include "Settings/APIKeys/APIKeysPageModel.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>

class QStackedWidget;
class QTableWidget;
class QLabel;
class QMessageBox;

namespace tarvo {

class APIKeyTokenSheet;
class CreateAPIKeySheet;
class CreateAPIKeyModel;
class ErrorAlert;
class HeaderHoverButton;

class APIKeysSettingsView : public QWidget {
public:
    explicit APIKeysSettingsView(APIKeysControllerProtocol& controller, QWidget* parent = nullptr);
    ~APIKeysSettingsView() override;

    APIKeysPageModel& model() { return model_; }
    /// Draws the controller's state as it is now.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void presentSheets();
    void fillTable();
    void openMenu(const QPoint& position);

    TaskRunner calls_;
    TaskRunner creations_;
    APIKeysPageModel model_;
    std::shared_ptr<CreateAPIKeyModel> sheetModel_;
    QPointer<CreateAPIKeySheet> createSheet_;
    QPointer<APIKeyTokenSheet> tokenSheet_;
    QPointer<QMessageBox> confirmation_;
    HeaderHoverButton* newKey_;
    QStackedWidget* area_;
    QTableWidget* table_;
    std::vector<APIKey> shownKeys_;
    ErrorAlert* alert_;
};

} // namespace tarvo
