#pragma once

#include "DSStore/PlistValue.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo::dsstore {

/// A folder's icon-view settings, from its "icvp" property list.
struct IconViewSettings {
    std::optional<bool> showIconPreview, showItemInfo, labelOnBottom;
    std::optional<double> scrollPositionX, scrollPositionY, gridOffsetX, gridOffsetY;
    std::optional<std::int64_t> textSize, iconSize;
    std::optional<double> gridSpacing;
    std::optional<std::int64_t> viewOptionsVersion;
    std::optional<std::string> arrangeBy;
    std::optional<std::int64_t> backgroundType;
    std::optional<double> backgroundColorRed, backgroundColorGreen, backgroundColorBlue;

    /// Present exactly when the value is a dictionary; unreadable fields stay absent.
    static std::optional<IconViewSettings> fromPropertyList(const PlistValue& plistValue);
    /// A dictionary of the present fields; integers stay integers, doubles reals.
    PlistValue plistValue() const;
    friend bool operator==(const IconViewSettings& a, const IconViewSettings& b);
};

/// A folder's list-view settings, from its "lsvp" or "lsvP" property list.
struct ListViewSettings {
    std::optional<bool> showIconPreview, useRelativeDates, calculateAllSizes;
    std::optional<double> scrollPositionX, scrollPositionY;
    std::optional<std::int64_t> textSize, iconSize, viewOptionsVersion;
    std::optional<std::string> sortColumn;
    std::optional<PlistValue> columns;

    static std::optional<ListViewSettings> fromPropertyList(const PlistValue& plistValue);
    /// A dictionary of the present fields; `columns` as it is held.
    PlistValue plistValue() const;
    friend bool operator==(const ListViewSettings& a, const ListViewSettings& b);
};

} // namespace tarvo::dsstore
