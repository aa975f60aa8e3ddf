#include "Settings/S3/LocalSettingsModel.hpp"

#include "TarvoUI/Support/FinishBeforeQuit.hpp"

namespace tarvo {

struct LocalSettingsModel::Saves : std::enable_shared_from_this<Saves> {
    Save save;
    bool saving = false;
    std::optional<LocalApp> waiting;
    /// The page's model while it exists; what a save reports goes to it.
    LocalSettingsModel* owner = nullptr;
    /// Quit waits while a save runs or a copy waits behind it.
    std::shared_ptr<FinishBeforeQuit::Hold> hold;

    void start(LocalApp app) {
        saving = true;
        if (!hold)
            hold = FinishBeforeQuit::hold();
        // The answer holds the queue, so a copy that waits is saved after the page has gone.
        save(app, [self = shared_from_this()](std::exception_ptr error) { self->finished(error); });
    }

    void finished(std::exception_ptr error) {
        saving = false;
        if (waiting) {
            LocalApp next = std::move(*waiting);
            waiting.reset();
            start(std::move(next));
        } else {
            hold.reset();
        }
        if (owner)
            owner->reported(error);
    }
};

LocalSettingsModel::LocalSettingsModel(LocalApp app, Save save)
    : app_(std::move(app)), saves_(std::make_shared<Saves>()) {
    saves_->save = std::move(save);
    saves_->owner = this;
}

LocalSettingsModel::~LocalSettingsModel() { saves_->owner = nullptr; }

bool LocalSettingsModel::isSaving() const { return saves_->saving; }

void LocalSettingsModel::setConfiguration(const S3Configuration& configuration) {
    if (configuration == app_.storage.s3)
        return;
    app_.storage = StorageConfiguration{configuration};
    notify();
    if (saves_->saving)
        saves_->waiting = app_;
    else
        saves_->start(app_);
}

void LocalSettingsModel::clearError() {
    error_ = nullptr;
    notify();
}

void LocalSettingsModel::reported(std::exception_ptr error) {
    // A failed save keeps the edit; the next change saves the whole copy again.
    if (error)
        error_ = error;
    notify();
}

} // namespace tarvo
