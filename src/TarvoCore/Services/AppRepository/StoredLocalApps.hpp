#pragma once

#include "Models/LocalApp.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// The list of self-hosted apps under "localApps" in the settings store, without their
/// releases. Every call reads the list anew and a change writes it whole; the last writer wins.
class StoredLocalApps {
public:
    static constexpr const char* storageKey = "localApps";

    explicit StoredLocalApps(StorageControllerProtocol& storage) : storage_(storage) {}

    /// Missing or undecodable data is an empty list.
    std::vector<LocalApp> list() const;
    /// The first stored app with exactly this bundle identifier.
    std::optional<LocalApp> fetch(const std::string& bundleIdentifier) const;
    /// Replaces the first app with the same id and writes the list; false, with nothing
    /// written, when no app has that id.
    bool update(const LocalApp& app);

private:
    StorageControllerProtocol& storage_;
};

} // namespace tarvo
