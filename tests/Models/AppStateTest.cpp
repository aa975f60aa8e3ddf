/*
 * Exercises the observable application state: its empty start, how the selected app is found, and
 * when a write tells its listeners. The selected identifier and the app list are set
 * independently, and app() looks the one up in the other, so its answer can change without a new
 * selection. A small counter connects to the will-change and did-change signals, and the
 * notification test compares its counts after repeated writes. The last test covers equality of
 * navigation items, on which the skipping of equal writes depends.
 */
#include "Models/AppState.hpp"

#include "Samples.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace tarvo {
namespace {

using Property = AppState::Property;

// Counts the will-change and did-change notifications per property.
class Notifications {
public:
    // The handlers capture this, so the counter must stay where it was built, and the state must
    // not notify once the counter is gone.
    explicit Notifications(AppState& state) {
        state.willChange.connect([this](Property p) { ++will_[p]; });
        state.didChange.connect([this](Property p) { ++did_[p]; });
    }
    int operator[](Property p) {
        // Each read also checks that both signals fired equally often, though not in which order.
        // A property that never changed gets a zero entry in both maps and reads as 0.
        EXPECT_EQ(will_[p], did_[p]);
        return did_[p];
    }
    int total() const {
        int sum = 0;
        for (const auto& [p, count] : did_)
            sum += count;
        return sum;
    }

private:
    std::map<Property, int> will_;
    std::map<Property, int> did_;
};

App localApp(int n) {
    auto app = test::localApp();
    app.id = test::uuid(n);
    app.name = "App " + std::to_string(n);
    return App(app);
}

TEST(AppState, StartsEmpty) {
    AppState state;
    EXPECT_TRUE(state.apps().empty());
    EXPECT_FALSE(state.selectedAppID());
    EXPECT_FALSE(state.error());
    EXPECT_FALSE(state.isBuildingArchive());
    EXPECT_FALSE(state.navigationItem());
    EXPECT_FALSE(state.onboardingBundleInfo());
    EXPECT_FALSE(state.releaseContext());
    EXPECT_FALSE(state.isChangePasswordAlertPresented());
    EXPECT_FALSE(state.app());
}

TEST(AppState, SelectedAppFollowsTheListAndTheIdentifier) {
    AppState state;
    state.setApps({localApp(1), localApp(2), localApp(3)});
    state.setSelectedAppID(test::uuid(2));
    ASSERT_TRUE(state.app());
    EXPECT_EQ(state.app()->name(), "App 2");
    state.setApps({localApp(1), localApp(3)});
    // Dropping app 2 from the list does not clear the selection: the identifier stays, but nothing
    // in the list matches it.
    EXPECT_FALSE(state.app());
    EXPECT_EQ(state.selectedAppID(), test::uuid(2));

    state.setApp(std::nullopt);
    EXPECT_FALSE(state.selectedAppID());
    // Setting an app only selects its identifier. App 9 is not added to the list, which keeps its
    // two entries, so app() stays empty.
    state.setApp(localApp(9));
    EXPECT_EQ(state.selectedAppID(), test::uuid(9));
    EXPECT_FALSE(state.app());
    EXPECT_EQ(state.apps().size(), 2u);

    // Two apps with one identifier: the earlier one wins.
    auto twin = localApp(1);
    twin.local()->name = "Twin";
    state.setApps({localApp(1), twin});
    state.setSelectedAppID(test::uuid(1));
    EXPECT_EQ(state.app()->name(), "App 1");
}

TEST(AppState, AnEqualWriteNotifiesNobody) {
    AppState state;
    Notifications count(state);

    state.setSelectedAppID(test::uuid(1));
    state.setSelectedAppID(test::uuid(1));
    EXPECT_EQ(count[Property::selectedAppID], 1);
    state.setSelectedAppID(test::uuid(2));
    EXPECT_EQ(count[Property::selectedAppID], 2);
    state.setApp(localApp(2)); // selects the id it already holds
    EXPECT_EQ(count[Property::selectedAppID], 2);

    // False is already the starting value, so even these first writes are equal ones and count as
    // zero.
    state.setChangePasswordAlertPresented(false);
    state.setBuildingArchive(false);
    EXPECT_EQ(count[Property::isChangePasswordAlertPresented], 0);
    EXPECT_EQ(count[Property::isBuildingArchive], 0);

    state.setApps({localApp(1)});
    state.setApps({localApp(1)});
    EXPECT_EQ(count[Property::apps], 1);
    // An update through a callback notifies even if the callback changes nothing, so the count
    // goes from 1 to 2.
    state.updateApps([](std::vector<App>&) {});
    EXPECT_EQ(count[Property::apps], 2);

    state.setOnboardingBundleInfo(test::bundleInfo());
    state.setOnboardingBundleInfo(test::bundleInfo());
    EXPECT_EQ(count[Property::onboardingBundleInfo], 1);
    state.setOnboardingBundleInfo(std::nullopt);
    state.setOnboardingBundleInfo(std::nullopt);
    EXPECT_EQ(count[Property::onboardingBundleInfo], 2);

    const ReleaseContext context(test::uuid(3), ImportedBundle{ImportedBundle::App{test::bundleInfo()}},
                                 localApp(1), SecretBytes({1, 2, 3}), S3Credentials{"a", SecretText("b")});
    state.setReleaseContext(context);
    state.setReleaseContext(context);
    EXPECT_EQ(count[Property::releaseContext], 1);

    state.setNavigationItem(NavigationItem{NavigationItem::GeneralSettings{}});
    state.setNavigationItem(NavigationItem{NavigationItem::GeneralSettings{}});
    EXPECT_EQ(count[Property::navigationItem], 1);
    state.setNavigationItem(NavigationItem{NavigationItem::Sparkle{}});
    EXPECT_EQ(count[Property::navigationItem], 2);

    const auto error = std::make_exception_ptr(std::runtime_error("failed"));
    state.setError(error);
    state.setError(error);
    // Errors are exempt from the equal-write rule: the same exception pointer set twice is
    // announced twice.
    EXPECT_EQ(count[Property::error], 2);
    // In order: selected identifier, apps, onboarding info, release context, navigation item and
    // error, 11 in all. The sum also catches a notification sent under a property that was not
    // expected to change.
    EXPECT_EQ(count.total(), 2 + 2 + 2 + 1 + 2 + 2);
}

TEST(NavigationItem, EqualityComparesCaseAndPayload) {
    using Item = NavigationItem;
    EXPECT_EQ(Item{Item::GeneralSettings{}}, Item{Item::GeneralSettings{}});
    EXPECT_NE(Item{Item::GeneralSettings{}}, Item{Item::Xcode{}});
    EXPECT_NE(Item{Item::Analytics{}}, Item{Item::Licenses{}});
    const auto r = test::release(3);
    EXPECT_EQ((Item{Item::ReleasePage{r, {r}}}), (Item{Item::ReleasePage{r, {r}}}));
    EXPECT_NE((Item{Item::ReleasePage{r, {r}}}), (Item{Item::ReleasePage{r, {r, test::release(4)}}}));
    auto renamed = test::localApp();
    renamed.name = "Other";
    EXPECT_NE(Item{Item::LocalSettings{test::localApp()}}, Item{Item::LocalSettings{renamed}});
    const Item item{Item::Dmg{}};
    // An item is its own identifier, so two items of the same case but with different payloads
    // have different identities.
    EXPECT_EQ(item.id(), item);
}

} // namespace
} // namespace tarvo
