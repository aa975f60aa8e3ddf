/*
 * Checks that the channels the updater delegate allows follow the beta setting as it changes, with
 * one delegate kept across all the writes.
 */
#include "Settings/TarvoSettingsKeys.hpp"
#include "TarvoApp/Controller/SparkleUpdaterDelegate.hpp"

#include <gmock/gmock.h>

using namespace tarvo;

TEST(SparkleUpdaterDelegate, OffersTheBetaChannelOnlyWhileTheSettingIsOn) {
    PreferencesSuite suite = *PreferencesSuite::named("com.example.UpdateChannelTest");
    SparkleUpdaterDelegate delegate(suite);
    // Holds only in a suite where the key has not been set before.
    EXPECT_TRUE(delegate.allowedChannels().empty()); // absent
    suite.set(TarvoSettingsKeys::betaChannelEnabled, PropertyList::boolean(true));
    EXPECT_EQ(delegate.allowedChannels(), std::set<std::string>{"beta"});
    suite.set(TarvoSettingsKeys::betaChannelEnabled, PropertyList::boolean(false));
    EXPECT_TRUE(delegate.allowedChannels().empty()); // read again at every check
    suite.setString(TarvoSettingsKeys::betaChannelEnabled, "yes");
    EXPECT_TRUE(delegate.allowedChannels().empty()); // only a boolean item counts
}
