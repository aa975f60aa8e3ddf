#include "Settings/S3/LocalSettingsModel.hpp"

namespace tarvo {

LocalSettingsModel::LocalSettingsModel(LocalApp app, Save save)
    : app_(std::move(app)), save_(std::move(save)) {}

void LocalSettingsModel::setConfiguration(const S3Configuration& configuration) {
    if (configuration == app_.storage.s3)
        return;
    app_.storage = StorageConfiguration{configuration};
    notify();
    if (saving_)
        waiting_ = app_;
    else
        save(app_);
}

void LocalSettingsModel::clearError() {
    error_ = nullptr;
    notify();
}

void LocalSettingsModel::save(LocalApp app) {
    saving_ = true;
    save_(app, [this](std::exception_ptr error) {
        saving_ = false;
        // A failed save keeps the edit; the next change saves the whole copy again.
        if (error)
            error_ = error;
        if (waiting_) {
            LocalApp next = std::move(*waiting_);
            waiting_.reset();
            save(std::move(next));
        }
        notify();
    });
}

} // namespace tarvo
