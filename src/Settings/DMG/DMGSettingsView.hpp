#pragma once

// The disk image page of one app: whether releases are packaged as a disk image, and whether
// its background carries the watermark.

#include "Settings/DMG/DMGSettingsModel.hpp"

#include <QLabel>
#include <QWidget>

namespace tarvo {

class ToggleBox;

class DMGSettingsView : public QWidget {
public:
    DMGSettingsView(std::string bundleIdentifier, std::shared_ptr<StorageControllerProtocol> storage,
                    QWidget* parent = nullptr);
    ~DMGSettingsView() override;

    DMGSettingsModel& model() { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    DMGSettingsModel model_;
    QLabel* codesignHint_;
    /// Says that the stored settings cannot be read, in place of the hint.
    QLabel* unreadable_;
    QWidget* dmgCard_;
    ToggleBox* dmg_;
    QWidget* watermarkCard_;
    ToggleBox* watermark_;
};

} // namespace tarvo
