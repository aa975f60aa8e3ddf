#pragma once

#include "Platform/PreferencesSuite.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <optional>
#include <string>

namespace tarvo {

/// The settings store over a preferences suite, opened once at construction. Each value is one
/// data item; nothing is cached.
class UserDefaultsStorageController : public StorageControllerProtocol {
public:
    /// The suite of that name; with no name, or one that cannot name a suite, the program's
    /// standard domain.
    explicit UserDefaultsStorageController(const std::optional<std::string>& suiteName);

    const PreferencesSuite& userDefaults() const { return userDefaults_; }

    std::optional<std::string> location() const override { return userDefaults_.path().string(); }
    void checkReadable() const override { userDefaults_.object({}); }
    void deleteValue(const std::string& key) override;
    std::optional<std::string> data(const std::string& key) const override;
    void setData(const std::string& key, std::string bytes) override;
    /// Under the suite's lock for the whole read and write.
    void changeData(const std::string& key,
                    const std::function<void(std::optional<std::string>&)>& edit) override;

private:
    PreferencesSuite userDefaults_;
};

} // namespace tarvo
