#include "Settings/S3/LocalSettingsModel.hpp"

#include "TarvoUI/Support/FinishBeforeQuit.hpp"

namespace tarvo {

struct LocalSettingsModel::Saves : std::enable_shared_from_this<Saves> {
    Saves(Save action, Uuid app, S3Configuration configuration)
        : save(std::move(action)), id(app), stored(std::move(configuration)) {}

    Save save;
    Uuid id;
    /// The configuration as this page last stored it: what the page changed since is what a
    /// save sets. A failed save leaves it, so the next save sets its members again.
    S3Configuration stored;
    bool saving = false;
    std::optional<S3Configuration> waiting;
    /// The page's model while it exists; what a save reports goes to it.
    LocalSettingsModel* owner = nullptr;
    /// Quit waits while a save runs or a copy waits behind it.
    std::shared_ptr<FinishBeforeQuit::Hold> hold;

    void start(S3Configuration configuration) {
        saving = true;
        if (!hold)
            hold = FinishBeforeQuit::hold();
        auto edit = [before = stored, configuration](LocalApp& app) {
            app.storage.s3.takeChanges(before, configuration);
        };
        // The answer holds the queue, so a copy that waits is saved after the page has gone.
        save(id, edit, [self = shared_from_this(), configuration](std::exception_ptr error) {
            if (!error)
                self->stored = configuration;
            self->finished(error);
        });
    }

    void finished(std::exception_ptr error) {
        saving = false;
        if (waiting) {
            S3Configuration next = std::move(*waiting);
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
    : app_(std::move(app)), saves_(std::make_shared<Saves>(std::move(save), app_.id, app_.storage.s3)) {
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
        saves_->waiting = app_.storage.s3;
    else
        saves_->start(app_.storage.s3);
}

void LocalSettingsModel::clearError() {
    error_ = nullptr;
    notify();
}

void LocalSettingsModel::reported(std::exception_ptr error) {
    // A failed save keeps the edit; the next change sets its members again.
    if (error)
        error_ = error;
    notify();
}

} // namespace tarvo
