#pragma once

#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <map>
#include <string>

namespace tarvo {

/// The settings store in memory, for previews: the same encoding and read rules.
class MockStorageController : public StorageControllerProtocol {
public:
    void deleteValue(const std::string& key) override { storage.erase(key); }
    std::optional<std::string> data(const std::string& key) const override {
        auto found = storage.find(key);
        if (found == storage.end())
            return std::nullopt;
        return found->second;
    }
    void setData(const std::string& key, std::string bytes) override { storage[key] = std::move(bytes); }

    std::map<std::string, std::string> storage;
};

} // namespace tarvo
