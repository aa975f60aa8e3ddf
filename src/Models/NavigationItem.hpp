/*
 * Describes each sidebar destination as one alternative of a variant, so a selection and the data
 * its page needs travel together as one value. Plain destinations are empty structs, while the
 * others hold copies of their records. Because the whole value is also the identity, those copies
 * take part in deciding whether two items are the same.
 */
#pragma once

#include "Models/LocalApp.hpp"
#include "Models/Product.hpp"
#include "Models/Release.hpp"

#include <variant>
#include <vector>

namespace tarvo {

/// A destination of the main window's sidebar. Not persisted.
struct NavigationItem {
    // Even an empty destination needs its own equality, because comparing the variant requires it
    // of each alternative.
    struct Analytics {
        bool operator==(const Analytics&) const = default;
    };
    struct Codesigning {
        bool operator==(const Codesigning&) const = default;
    };
    struct CommandLine {
        bool operator==(const CommandLine&) const = default;
    };
    struct Dmg {
        bool operator==(const Dmg&) const = default;
    };
    struct GeneralSettings {
        bool operator==(const GeneralSettings&) const = default;
    };
    struct Licenses {
        bool operator==(const Licenses&) const = default;
    };
    struct LocalSettings {
        // A copy, not a link to the stored app: later changes to the app do not show here, and an
        // item built from the changed app compares unequal.
        LocalApp app;
        bool operator==(const LocalSettings&) const = default;
    };
    struct ProductPage {
        Product product;
        bool operator==(const ProductPage&) const = default;
    };
    /// One release and all releases of its app, which the page compares it with.
    struct ReleasePage {
        Release release;
        std::vector<Release> releases;
        bool operator==(const ReleasePage&) const = default;
    };
    struct Sparkle {
        bool operator==(const Sparkle&) const = default;
    };
    struct Xcode {
        bool operator==(const Xcode&) const = default;
    };

    // A default-constructed item is Analytics, the first alternative, so reordering the list
    // changes that default.
    std::variant<Analytics, Codesigning, CommandLine, Dmg, GeneralSettings, Licenses, LocalSettings,
                 ProductPage, ReleasePage, Sparkle, Xcode>
        value;

    /// The value is its own identity.
    const NavigationItem& id() const { return *this; }
    bool operator==(const NavigationItem&) const = default;
};

} // namespace tarvo
