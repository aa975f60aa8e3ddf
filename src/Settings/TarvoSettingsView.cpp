/*
 * Builds the settings window, with a header and a lock-wait notice above a scrolling column, and
 * ties the beta switch to its model in both directions. A toggle goes to the model, which submits
 * the write and calls back through changed; the callback then sets the switch from the model and
 * presents a failed write.
 */
#include "Settings/TarvoSettingsView.hpp"

#include "Settings/APIKeys/APIKeysSettingsView.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Support/SettingsLockWait.hpp"

namespace tarvo {

TarvoSettingsView::TarvoSettingsView(APIKeysControllerProtocol& apiKeysController,
                                     PreferencesSuite preferences, QWidget* parent)
    : QWidget(parent), model_(std::move(preferences)) {
    setObjectName("settingsWindow");
    setWindowTitle("Settings");
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsHeader("Settings", "gearshape"));
    auto* settingsWait = new SettingsLockWaitNotice;
    settingsWait->setContentsMargins(16, 8, 16, 0);
    layout->addWidget(settingsWait);
    QVBoxLayout* column = addScrollColumn(layout, this);

    auto* toggle = new ToggleBox(
        "Receive beta updates",
        QString("Get pre-release builds from the Sparkle beta channel. These may contain unstable changes."),
        model_.betaChannelEnabled());
    beta_ = toggle->toggle();
    beta_->setObjectName("betaChannel");
    auto* alert = new ErrorAlert(this);
    connect(beta_, &Switch::toggled, this, [this](bool on) { model_.setBetaChannelEnabled(on); });
    // The model is a member, so it is destroyed before the child widgets are, and this callback
    // cannot reach a deleted switch.
    model_.changed = [this, alert] {
        // Without the blocker, putting the switch back after a failed write would emit toggled and
        // submit another write.
        const QSignalBlocker quiet(beta_);
        beta_->setChecked(model_.betaChannelEnabled());
        if (std::exception_ptr error = model_.error()) {
            // Cleared before it is presented, so the next change does not bring up the same
            // failure again.
            model_.clearError();
            presentIfNew(alert, error);
        }
    };
    column->addWidget(new CustomBox(
        "Updates",
        QString("Choose which release channels Tarvo subscribes to when checking for new versions."),
        toggle));
    apiKeys_ = new APIKeysSettingsView(apiKeysController);
    column->addWidget(apiKeys_);
    column->addStretch(1);
}

} // namespace tarvo
