/*
 * Implements ReleaseControlling in memory for tests of the views and models above it. Property
 * setters and moveTo store through write or writeAlways under the property's name, while publish
 * and retryUpload only append to public vectors. A test drives it from both sides: it acts on the
 * view, reads what was recorded, then calls a kept callback or moveTo to play the outcome.
 */
#pragma once

// A release controller that publishes nothing: it keeps the callbacks of each publish and retry
// so that the test decides when and how they end, and it changes state only when told.

#include "TarvoCore/Services/ReleaseController/ReleaseControlling.hpp"

#include <vector>

namespace tarvo::test {

class FakeReleaseController final : public ReleaseControlling {
public:
    explicit FakeReleaseController(App app = App::mock()) : app_(std::move(app)) {}

    // The bundle and settings are held by value because publish receives them by reference, and
    // the test looks at them after that call has returned.
    struct PublishCall {
        ImportedBundle bundle;
        std::optional<ReleaseSettings> settings;
        // Nothing here calls it; a publish stays open until the test does.
        PublishDone done;
    };
    std::vector<PublishCall> publishes;
    std::vector<Done> retries;
    int cancels = 0;
    /// What cancelUpload leaves: idle, as the publisher does after a failed upload.
    ReleaseState afterCancel{ReleaseState::Idle{}};

    // Replaces the state without checking the step from the old one, so a test can jump straight
    // to a failed upload.
    void moveTo(ReleaseState state) { write(state_, std::move(state), "state"); }

    const App& app() const override { return app_; }
    const ReleaseState& state() const override { return state_; }
    std::string publicKey() const override { return "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="; }
    const std::string& releaseNotes() const override { return notes_; }
    void setReleaseNotes(std::string notes) override { write(notes_, std::move(notes), "releaseNotes"); }
    bool isBeta() const override { return beta_; }
    void setBeta(bool on) override { write(beta_, on, "isBeta"); }
    bool isPhasedRollout() const override { return phased_; }
    void setPhasedRollout(bool on) override { write(phased_, on, "isPhasedRollout"); }
    bool isCritical() const override { return critical_; }
    void setCritical(bool on) override { write(critical_, on, "isCritical"); }
    bool isPublished() const override { return published_; }
    void setPublished(bool on) override { write(published_, on, "isPublished"); }
    const std::exception_ptr& error() const override { return error_; }
    void setError(std::exception_ptr error) override { writeAlways(error_, std::move(error), "error"); }

    void publish(const ImportedBundle& bundle, const std::optional<ReleaseSettings>& settings,
                 PublishDone done) override {
        // Appending may reallocate the vector, so a reference to an earlier call does not survive
        // another publish. Move `done` out before calling it if it can lead to one.
        publishes.push_back({bundle, settings, std::move(done)});
    }
    void retryUpload(Done done) override { retries.push_back(std::move(done)); }
    void cancelUpload() override {
        // Counts each call, even one that changes nothing: from Idle, cancels goes from 0 to 1 and
        // the state stays. Only a failed upload moves on to afterCancel, which is copied and so
        // serves later cancels too.
        ++cancels;
        if (std::holds_alternative<ReleaseState::UploadFailed>(state_.value))
            moveTo(afterCancel);
    }

private:
    App app_;
    ReleaseState state_{ReleaseState::Idle{}};
    std::string notes_;
    bool beta_ = false;
    bool phased_ = false;
    bool critical_ = false;
    // Unlike the other switches this one starts on.
    bool published_ = true;
    std::exception_ptr error_;
};

} // namespace tarvo::test
