/*
 * Gives the settings store its named values on top of the generic get and set, which encode to
 * JSON and reach the actual store through its virtual methods. Release and build settings report a
 * value that cannot be read as an error, whereas the selected app and the cached list log it and
 * read as absent. The error texts and the masking of text for display are made here too.
 */
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include "Platform/Log.hpp"

namespace tarvo {

namespace {
// Changing either text would leave values already stored under the old key unread.
const std::string selectedAppIdKey = "selectedAppId";
const std::string cachedAppsKey = "cachedApps";
} // namespace

// Builds the error without throwing it. With `changing` set, the text adds ", so nothing was
// changed" before the closing "; it is kept as it is."
UnreadableStoredValueError StorageControllerProtocol::unreadable(const std::string& key, bool changing) {
    return UnreadableStoredValueError("The stored value " + key +
                                      " in the Tarvo settings cannot be read (it may come from a newer "
                                      "version of Tarvo, or be damaged)" +
                                      (changing ? ", so nothing was changed" : "") +
                                      "; it is kept as it is.");
}

std::optional<std::string> StorageControllerProtocol::readFailure(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined, so this test has to come first.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    } catch (...) {
        return std::string("The settings could not be read.");
    }
}

void StorageControllerProtocol::logUnreadable(const std::exception& error) {
    // The message is passed as an argument, not as the format, so braces in it are printed as they
    // are.
    Log("settings").error("{}", error.what());
}

std::optional<ReleaseSettings>
StorageControllerProtocol::getReleaseSettings(const std::string& bundleIdentifier) const {
    return get<ReleaseSettings>(releaseSettingsKey(bundleIdentifier));
}

// Overwrites without reading first, even a value that cannot be decoded; changeReleaseSettings is
// the way that preserves such a value.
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
    // An id that cannot be read counts as no selection, and the reason is logged.
    return getRemembered<Uuid>(selectedAppIdKey);
}

void StorageControllerProtocol::setSelectedAppId(const std::optional<Uuid>& id) {
    if (id)
        set(*id, selectedAppIdKey);
    else
        deleteValue(selectedAppIdKey);
}

std::optional<std::vector<App>> StorageControllerProtocol::getCachedApps() const {
    // One app of a newer kind must not hide the others until the list is fetched again.
    std::optional<std::string> bytes;
    try {
        bytes = data(cachedAppsKey);
    } catch (const std::exception& error) {
        logUnreadable(error);
        return std::nullopt;
    }
    StoredList<App> cached = StoredList<App>::read(bytes);
    // A missing key gives absent, while a stored empty list gives an empty vector.
    if (!bytes || cached.unreadable())
        return std::nullopt;
    return cached.readable();
}

// Replaces the whole list, including entries that getCachedApps had to leave out.
void StorageControllerProtocol::setCachedApps(const std::vector<App>& apps) { set(apps, cachedAppsKey); }

std::string cloak(const std::string& text) {
    // One asterisk per character, not per byte: count the bytes that start a UTF-8 sequence.
    std::size_t characters = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped: "né" is 6E C3 A9, of which A9 is
    // not counted, giving two asterisks.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++characters;
    return std::string(characters, '*');
}

} // namespace tarvo
