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
    std::optional<PropertyList::Data> bytes = userDefaults_.data(key);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

void UserDefaultsStorageController::setData(const std::string& key, std::string bytes) {
    userDefaults_.setData(key, PropertyList::Data(bytes.begin(), bytes.end()));
}

} // namespace tarvo
