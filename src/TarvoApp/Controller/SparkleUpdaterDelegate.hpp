#pragma once

// Which channels the application's own update check may offer.

#include "Platform/PreferencesSuite.hpp"

#include <set>
#include <string>

namespace tarvo {

class SparkleUpdaterDelegate {
public:
    explicit SparkleUpdaterDelegate(PreferencesSuite preferences = PreferencesSuite::standard())
        : preferences_(std::move(preferences)) {}

    /// {"beta"} while beta updates are turned on in the settings, else none. Read at every call,
    /// so a change of the setting counts from the next check on.
    std::set<std::string> allowedChannels() const;

private:
    PreferencesSuite preferences_;
};

} // namespace tarvo
