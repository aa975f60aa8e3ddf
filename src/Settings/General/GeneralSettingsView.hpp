#pragma once

// The general settings page of one app: its download link, for a service-hosted app the custom
// domain and full release notes address with Save (Ctrl+S), and the delete box.

#include "Settings/General/CustomDomainModel.hpp"
#include "Settings/General/GeneralSettingsModel.hpp"
#include "TarvoUI/Support/Clipboard.hpp"

#include <QPointer>
#include <QWidget>

class QMessageBox;

namespace tarvo {

class ErrorAlert;
class HeaderButton;
class CustomDomainSettingsView;

/// What the page uses of the desktop; tests replace them.
struct GeneralSettingsSeams {
    Clock* clock = &Clock::system();
    Clipboard* clipboard = &Clipboard::system();
    CustomDomainModel::Lookup lookup = CustomDomainModel::systemLookup();
    /// Where lookups run; the worker pool when empty.
    BlockingRunner lookupRunner;
    /// The service's API base URL; ServiceURL::serverURL() when absent.
    std::optional<Url> serverURL;
};

class GeneralSettingsView : public QWidget {
public:
    using Seams = GeneralSettingsSeams;

    GeneralSettingsView(App app, GeneralSettingsModel::OnSave onSave, GeneralSettingsModel::OnDelete onDelete,
                        Seams seams = {}, QWidget* parent = nullptr);
    ~GeneralSettingsView() override;

    GeneralSettingsModel& model() { return model_; }
    CustomDomainSettingsView* customDomainBox() const { return customDomain_; }

private:
    void refresh();
    void showDownloadLink();

    GeneralSettingsModel model_;
    Seams seams_;
    ErrorAlert* alert_;
    HeaderButton* save_ = nullptr;
    CustomDomainSettingsView* customDomain_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    QWidget* downloadSlot_ = nullptr;
    QWidget* downloadBox_ = nullptr;
    std::optional<std::string> shownLink_;
};

} // namespace tarvo
