#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

namespace tarvo {

namespace {
const std::string selectedAppIdKey = "selectedAppId";
const std::string cachedAppsKey = "cachedApps";
} // namespace

std::optional<ReleaseSettings>
StorageControllerProtocol::getReleaseSettings(const std::string& bundleIdentifier) const {
    return get<ReleaseSettings>(releaseSettingsKey(bundleIdentifier));
}

void StorageControllerProtocol::setReleaseSettings(const std::optional<ReleaseSettings>& settings,
                                                   const std::string& bundleIdentifier) {
    if (settings)
        set(*settings, releaseSettingsKey(bundleIdentifier));
    else
        deleteValue(releaseSettingsKey(bundleIdentifier));
}

std::optional<XcodeBuildConfiguration>
StorageControllerProtocol::getXcodeBuildConfiguration(const std::string& bundleIdentifier) const {
    return get<XcodeBuildConfiguration>(xcodeBuildConfigKey(bundleIdentifier));
}

void StorageControllerProtocol::setXcodeBuildConfiguration(
    const std::optional<XcodeBuildConfiguration>& configuration, const std::string& bundleIdentifier) {
    if (configuration)
        set(*configuration, xcodeBuildConfigKey(bundleIdentifier));
    else
        deleteValue(xcodeBuildConfigKey(bundleIdentifier));
}

std::optional<Uuid> StorageControllerProtocol::getSelectedAppId() const {
    return get<Uuid>(selectedAppIdKey);
}

void StorageControllerProtocol::setSelectedAppId(const std::optional<Uuid>& id) {
    if (id)
        set(*id, selectedAppIdKey);
    else
        deleteValue(selectedAppIdKey);
}

std::optional<std::vector<App>> StorageControllerProtocol::getCachedApps() const {
    // One app of a newer kind must not hide the others until the list is fetched again.
    const std::optional<std::string> bytes = data(cachedAppsKey);
    StoredList<App> cached = StoredList<App>::read(bytes);
    if (!bytes || cached.unreadable())
        return std::nullopt;
    return cached.readable();
}

void StorageControllerProtocol::setCachedApps(const std::vector<App>& apps) { set(apps, cachedAppsKey); }

std::string cloak(const std::string& text) {
    // One asterisk per character, not per byte: count the bytes that start a UTF-8 sequence.
    std::size_t characters = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++characters;
    return std::string(characters, '*');
}

} // namespace tarvo
