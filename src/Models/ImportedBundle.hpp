#pragma once

#include "Models/BundleInfo.hpp"

#include <variant>

namespace tarvo {

/// A build the user handed in, with the BundleInfo of the application it holds. For a disk
/// image or ZIP archive, `sourceURL` is the build's lasting location: the BundleInfo's `url`
/// named a mount point or extraction folder that is gone once the import has finished.
struct ImportedBundle {
    struct App {
        BundleInfo bundleInfo;
        bool operator==(const App&) const = default;
    };
    struct ArchivedApp {
        BundleInfo bundleInfo;
        Url archiveURL;
        bool operator==(const ArchivedApp&) const = default;
    };
    struct Dmg {
        BundleInfo bundleInfo;
        Url sourceURL;
        bool operator==(const Dmg&) const = default;
    };
    struct Zip {
        BundleInfo bundleInfo;
        Url sourceURL;
        bool operator==(const Zip&) const = default;
    };

    enum class Kind { app, archivedApp, dmg, zip };

    std::variant<App, ArchivedApp, Dmg, Zip> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    const BundleInfo& bundleInfo() const;
    /// The application's bundle identifier.
    const std::string& id() const { return bundleInfo().identifier; }

    /// Exactly one case key must be present; its "_0" and URL member are required.
    static ImportedBundle fromJson(const Json& in);

    bool operator==(const ImportedBundle&) const = default;
};

/// {"dmg": {"_0": BundleInfo, "sourceURL": "..."}}, and likewise for the other cases.
void to_json(Json& out, const ImportedBundle& bundle);

} // namespace tarvo
