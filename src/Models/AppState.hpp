#pragma once

#include "Models/App.hpp"
#include "Models/BundleInfo.hpp"
#include "Platform/Signal.hpp"
#include "Models/NavigationItem.hpp"
#include "Models/ReleaseContext.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tarvo {

/// The state the desktop application's windows share. Touched from the UI thread only.
///
/// Writing a value equal to the current one notifies nobody; a different value is stored
/// between willChange and didChange for its property. `error` has no equality and notifies on
/// every write; a change in place (updateApps) always notifies.
class AppState {
public:
    enum class Property {
        apps,
        selectedAppID,
        error,
        isBuildingArchive,
        navigationItem,
        onboardingBundleInfo,
        releaseContext,
        isChangePasswordAlertPresented
    };

    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    Signal<Property> willChange;
    Signal<Property> didChange;

    const std::vector<App>& apps() const { return apps_; }
    void setApps(std::vector<App> apps) { assign(apps_, std::move(apps), Property::apps); }
    /// Changes the list in place (for example one reloaded app); always notifies.
    void updateApps(const std::function<void(std::vector<App>&)>& change);

    const std::optional<Uuid>& selectedAppID() const { return selectedAppID_; }
    void setSelectedAppID(std::optional<Uuid> id) {
        assign(selectedAppID_, std::move(id), Property::selectedAppID);
    }

    const std::exception_ptr& error() const { return error_; }
    void setError(std::exception_ptr error);

    bool isBuildingArchive() const { return isBuildingArchive_; }
    void setBuildingArchive(bool building) {
        assign(isBuildingArchive_, building, Property::isBuildingArchive);
    }

    const std::optional<NavigationItem>& navigationItem() const { return navigationItem_; }
    void setNavigationItem(std::optional<NavigationItem> item) {
        assign(navigationItem_, std::move(item), Property::navigationItem);
    }

    const std::optional<BundleInfo>& onboardingBundleInfo() const { return onboardingBundleInfo_; }
    void setOnboardingBundleInfo(std::optional<BundleInfo> info) {
        assign(onboardingBundleInfo_, std::move(info), Property::onboardingBundleInfo);
    }

    const std::optional<ReleaseContext>& releaseContext() const { return releaseContext_; }
    void setReleaseContext(std::optional<ReleaseContext> context) {
        assign(releaseContext_, std::move(context), Property::releaseContext);
    }

    bool isChangePasswordAlertPresented() const { return isChangePasswordAlertPresented_; }
    void setChangePasswordAlertPresented(bool presented) {
        assign(isChangePasswordAlertPresented_, presented, Property::isChangePasswordAlertPresented);
    }

    /// The first app in `apps` whose id is the selected one; nothing when none matches.
    std::optional<App> app() const;
    /// Selects the app's id (nothing clears it); `apps` is not changed.
    void setApp(const std::optional<App>& app);

private:
    template <class T> void assign(T& current, T value, Property property) {
        if (current == value)
            return;
        willChange.emit(property);
        current = std::move(value);
        didChange.emit(property);
    }

    std::vector<App> apps_;
    std::optional<Uuid> selectedAppID_;
    std::exception_ptr error_;
    bool isBuildingArchive_ = false;
    std::optional<NavigationItem> navigationItem_;
    std::optional<BundleInfo> onboardingBundleInfo_;
    std::optional<ReleaseContext> releaseContext_;
    bool isChangePasswordAlertPresented_ = false;
};

} // namespace tarvo
