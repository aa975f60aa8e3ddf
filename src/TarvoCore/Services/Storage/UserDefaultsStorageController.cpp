#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"

namespace tarvo {

namespace {
PreferencesSuite openSuite(const std::optional<std::string>& name) {
    if (name)
        if (std::optional<PreferencesSuite> suite = PreferencesSuite::named(*name))
            return *suite;
    return PreferencesSuite::standard();
}
} // namespace

UserDefaultsStorageController::UserDefaultsStorageController(const std::optional<std::string>& suiteName)
    : userDefaults_(openSuite(suiteName)) {}

void UserDefaultsStorageController::deleteValue(const std::string& key) { userDefaults_.remove(key); }

std::optional<std::string> UserDefaultsStorageController::data(const std::string& key) const {
    // A file that cannot be read says so (PreferencesError), and so does an item of another type
    // under the key: neither is "nothing stored".
    const std::optional<PropertyList> item = userDefaults_.object(key);
    if (!item)
        return std::nullopt;
    const PropertyList::Data* bytes = item->asData();
    if (!bytes)
        throw unreadable(key);
    return std::string(bytes->begin(), bytes->end());
}

void UserDefaultsStorageController::setData(const std::string& key, std::string bytes) {
    userDefaults_.setData(key, PropertyList::Data(bytes.begin(), bytes.end()));
}

void UserDefaultsStorageController::changeData(const std::string& key,
                                               const std::function<void(std::optional<std::string>&)>& edit) {
    userDefaults_.update(key, [&](std::optional<PropertyList>& item) {
        // Only a data item is a value of this store; anything else under the key reads as absent,
        // and is not written over: it is somebody's, kept as it is.
        std::optional<std::string> bytes;
        if (const PropertyList::Data* data = item ? item->asData() : nullptr)
            bytes = std::string(data->begin(), data->end());
        else if (item)
            throw unreadable(key, true);
        const bool had = bytes.has_value();
        edit(bytes);
        if (bytes)
            item = PropertyList::data(PropertyList::Data(bytes->begin(), bytes->end()));
        else if (had)
            item.reset();
    });
}

} // namespace tarvo
