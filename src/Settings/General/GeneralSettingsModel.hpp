#pragma once

// The general settings page of one app apart from drawing: its download link, the custom domain
// and full release notes address of a service-hosted app with their save, and the removal of
// the app behind a confirmation. The host's save and delete report back on the UI thread; a
// report that arrives after the page has gone is dropped.

#include "Models/App.hpp"
#include "Models/ServerAppMember.hpp"
#include "Platform/Url.hpp"
#include "Settings/ViewModel.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

class GeneralSettingsModel : public ViewModel {
public:
    /// The stored app, or the error that came instead.
    using SaveReply = std::function<void(std::optional<App> stored, std::exception_ptr error)>;
    using OnSave = std::function<void(const App& edited, SaveReply reply)>;
    using OnDelete = std::function<void(const App& app, std::function<void(std::exception_ptr error)> done)>;

    /// `serverURL` is the service's API base URL, whose host a custom domain must point to.
    GeneralSettingsModel(App app, OnSave onSave, OnDelete onDelete, Clock& clock, Url serverURL);

    const App& app() const { return app_; }
    bool isServerApp() const { return app_.server() != nullptr; }
    /// Only a service-hosted app has something to save.
    bool hasSaveButton() const { return isServerApp(); }
    HeaderButton::State buttonState() const { return buttonState_; }
    std::optional<std::string> downloadLink() const;

    const std::string& customDomain() const { return customDomain_; }
    void setCustomDomain(const std::string& text) { customDomain_ = text; }
    const std::string& fullReleaseNotesURLString() const { return fullReleaseNotes_; }
    void setFullReleaseNotesURLString(const std::string& text) { fullReleaseNotes_ = text; }
    /// The host of the service's address, percent-encoded; absent when it has none.
    const std::optional<std::string>& expectedCNAME() const { return expectedCNAME_; }

    void save();

    std::string deleteDescription() const;
    std::string deleteConfirmationTitle() const { return "Delete " + app_.name() + "?"; }
    std::string deleteConfirmationMessage() const;
    bool isDeleteConfirmationPresented() const { return deleteConfirmation_; }
    void requestDelete();
    /// "Delete" in the confirmation: closes it and hands the app to the host.
    void confirmDelete();
    void cancelDelete();

    const std::exception_ptr& error() const { return error_; }
    void clearError();

    /// The failure shown when the service kept a member that the save cleared.
    static std::string unclearedMessage(ServerAppMember member);

    static constexpr const char* invalidReleaseNotesURLMessage =
        "The full release notes URL must be an absolute http or https address with a host, such as "
        "https://www.example.com/release-notes.";

private:
    App app_;
    OnSave onSave_;
    OnDelete onDelete_;
    Clock& clock_;
    std::optional<std::string> expectedCNAME_;
    HeaderButton::State buttonState_ = HeaderButton::State::idle;
    std::string customDomain_;
    std::string fullReleaseNotes_;
    bool deleteConfirmation_ = false;
    std::exception_ptr error_;
    QObject timers_;
    /// Held weakly by the host's replies.
    std::shared_ptr<GeneralSettingsModel*> self_ = std::make_shared<GeneralSettingsModel*>(this);
};

} // namespace tarvo
