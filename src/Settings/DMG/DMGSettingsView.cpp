/*
 * Shows two switches, for the disk image and its watermark, and keeps them in step with a settings
 * model. A toggle calls the model's setter, and the model's change callback runs refresh, which
 * sets both switches, the hint and the state of the cards. Setting a switch in refresh can send
 * its signal back to the model, where a setter given the value it already holds returns at once,
 * so the round trip ends there.
 */
#include "Settings/DMG/DMGSettingsView.hpp"

#include "Settings/PageSupport.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"

namespace tarvo {

DMGSettingsView::DMGSettingsView(std::string bundleIdentifier,
                                 std::shared_ptr<StorageControllerProtocol> storage, QWidget* parent)
    : QWidget(parent), model_(std::move(bundleIdentifier), std::move(storage)) {
    setObjectName("dmgSettingsPage");
    QVBoxLayout* column =
        makeSettingsPage(this, "DMG Creation", "externaldrive.fill", helpLink(ServiceURL::help::dmg()));

    codesignHint_ = markdownLabel(
        "Setting up a **Codesign Identity** is required to enable DMG installer image creation.",
        secondaryText());
    codesignHint_->setObjectName("codesignHint");
    column->addWidget(codesignHint_);
    unreadable_ = unreadableSettingsLabel();
    column->addWidget(unreadable_);
    column->addWidget(
        markdownLabel("The DMG will be code signed as part of the release process. Set up a "
                      "**Notarization Keychain Profile** to also notarize the DMG, ensuring your "
                      "users can install your app without Gatekeeper warnings.",
                      secondaryText()));

    dmg_ = new ToggleBox(
        "DMG Installer Image",
        QString("Tarvo creates DMG installer images with a custom background and drag-to-install "
                "experience during the release flow."),
        model_.dmgEnabled());
    dmg_->toggle()->setObjectName("dmgEnabled");
    auto* dmgCard = new BoxBackground(nullptr);
    dmgCard->column()->addWidget(dmg_);
    dmgCard_ = dmgCard;
    column->addWidget(dmgCard_);

    const QString watermarkDescription = QString::fromStdString(DMGSettingsModel::watermarkDescription());
    watermark_ = new ToggleBox("Show Watermark", watermarkDescription, model_.showWatermark());
    watermark_->toggle()->setObjectName("showWatermark");
    auto* watermarkCard = new BoxBackground(nullptr);
    watermarkCard->column()->addWidget(watermark_);
    watermarkCard_ = watermarkCard;
    watermarkCard_->setObjectName("watermarkCard");
    column->addWidget(watermarkCard_);
    column->addStretch(1);

    connect(dmg_->toggle(), &QAbstractButton::toggled, this, [this](bool on) { model_.setDmgEnabled(on); });
    connect(watermark_->toggle(), &QAbstractButton::toggled, this,
            [this](bool on) { model_.setShowWatermark(on); });
    // Set after the widgets are built, since refresh needs them; the direct call then brings
    // colours and visibility in line before any load.
    model_.changed = [this] { refresh(); };
    refresh();
}

// Stops refresh from being called while the view is being destroyed.
DMGSettingsView::~DMGSettingsView() { model_.changed = nullptr; }

void DMGSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.loadSettings();
}

void DMGSettingsView::refresh() {
    QPalette palette = codesignHint_->palette();
    // Orange as long as no record is held, which includes the time before the first load;
    // unreadable settings do not count as a missing record.
    palette.setColor(QPalette::WindowText,
                     model_.needsCodesignIdentity() ? warningOrange() : secondaryText());
    codesignHint_->setPalette(palette);
    // Settings that cannot be read are said so, never shown as none.
    const std::optional<std::string>& unreadable = model_.unreadableNotice();
    showUnreadableSettings(unreadable_, unreadable);
    codesignHint_->setVisible(!unreadable);
    dmg_->toggle()->setChecked(model_.dmgEnabled());
    // Without a record the switch starts on and usable; turning it off disables the card, so it
    // cannot be turned on again until the settings load again.
    dmgCard_->setEnabled(model_.isDmgSwitchEnabled());
    watermark_->toggle()->setChecked(model_.showWatermark());
    // The watermark card needs a record, the disk image switch on and readable settings.
    watermarkCard_->setVisible(model_.showsWatermarkCard() && !unreadable);
}

} // namespace tarvo
