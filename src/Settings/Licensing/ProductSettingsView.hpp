#pragma once

// The page of one licensing product: its header actions (delete, checkout link, issue a licence,
// help, save), the edited fields with the live Stripe marks, and what the page only shows.

#include "Settings/Licensing/ProductSettingsModel.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QMessageBox;

namespace tarvo {

class ErrorAlert;
class HeaderButton;

class ProductSettingsView : public QWidget {
public:
    struct Services {
        Clipboard& clipboard = Clipboard::system();
        UrlOpener& opener = UrlOpener::system();
        Clock& clock = Clock::system();
    };

    ProductSettingsView(Product product, std::shared_ptr<LicensingControllerProtocol> controller,
                        ProductSettingsModel::Actions actions, Services services, QWidget* parent = nullptr);
    ~ProductSettingsView() override;

    ProductSettingsModel& model() const { return *model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    TaskRunner saves_;
    TaskRunner checks_;
    TaskRunner deletions_;
    std::shared_ptr<ProductSettingsModel> model_;
    Services services_;
    QLabel* title_;
    HeaderButton* save_;
    QLabel* productMark_;
    QLabel* priceMark_;
    ErrorAlert* alert_;
    QPointer<QMessageBox> deleteConfirmation_;
    bool appeared_ = false;
};

} // namespace tarvo
