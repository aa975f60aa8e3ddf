/*
 * Turns one stored preference into a set of update channels; a missing value, or one that is not a
 * boolean, counts as off.
 */
#include "TarvoApp/Controller/SparkleUpdaterDelegate.hpp"

#include "Settings/TarvoSettingsKeys.hpp"

namespace tarvo {

std::set<std::string> SparkleUpdaterDelegate::allowedChannels() const {
    std::optional<PropertyList> item = preferences_.object(TarvoSettingsKeys::betaChannelEnabled);
    const bool beta = item && item->asBoolean().value_or(false);
    return beta ? std::set<std::string>{"beta"} : std::set<std::string>{};
}

} // namespace tarvo
