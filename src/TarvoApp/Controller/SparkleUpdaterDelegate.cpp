#include "TarvoApp/Controller/SparkleUpdaterDelegate.hpp"

#include "Settings/TarvoSettingsModel.hpp"

namespace tarvo {

std::set<std::string> SparkleUpdaterDelegate::allowedChannels() const {
    return TarvoSettingsModel::betaChannelEnabled(preferences_) ? std::set<std::string>{"beta"}
                                                                : std::set<std::string>{};
}

} // namespace tarvo
