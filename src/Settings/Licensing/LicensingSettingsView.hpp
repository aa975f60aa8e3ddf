#pragma once

// The licensing page of a service-hosted app: the Stripe connection, the webhook address, the
// managed-payments switch and the integration code (or the note that no key exists yet).

#include "Settings/Licensing/LicensingSettingsModel.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace tarvo {

class ErrorAlert;
class HeaderButton;
class Switch;

class LicensingSettingsView : public QWidget {
public:
    struct Actions {
        LicensingSettingsModel::Save onSave;
        std::function<void()> onNewProduct;
        std::function<void()> onOpenLicenses;
    };
    struct Services {
        Clipboard& clipboard = Clipboard::system();
        UrlOpener& opener = UrlOpener::system();
        Clock& clock = Clock::system();
    };

    LicensingSettingsView(ServerApp serverApp, Actions actions, Services services, QWidget* parent = nullptr);
    ~LicensingSettingsView() override;

    LicensingSettingsModel& model() const { return *model_; }

private:
    void refresh();
    void showKeyBox();

    std::shared_ptr<LicensingSettingsModel> model_;
    Actions actions_;
    Services services_;
    HeaderButton* save_;
    QLineEdit* secretKey_;
    QLineEdit* webhookSecret_;
    Switch* managedPayments_;
    QVBoxLayout* keyColumn_;
    std::optional<std::optional<std::string>> shownSnippet_;
    ErrorAlert* alert_;
};

/// Sends every link of the labels inside `widget` to `opener`.
void routeLinks(QWidget* widget, UrlOpener& opener);

} // namespace tarvo
