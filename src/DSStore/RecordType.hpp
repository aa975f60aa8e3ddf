#pragma once

#include "DSStore/FourCC.hpp"

#include <string>

namespace tarvo::dsstore {

/// Which property of a file a record holds: one of the catalogued types, or `custom` carrying
/// any other code so that records the system does not interpret survive a rewrite.
class RecordType {
public:
    enum class Case {
        background,
        iconViewOptionsFlag,
        iconLocation,
        listViewOptionsFlag,
        browserWindowSettings,
        textClipping,
        spotlightComment,
        desktopIconLocation,
        subdirectoryDisclosed,
        extensionHidden,
        finderWindowInfo,
        finderWindowSidebarWidth,
        finderWindowVerticalHeight,
        galleryViewProperties,
        group,
        iconViewGridOffset,
        iconViewScrollPosition,
        iconViewOptions,
        iconViewProperties,
        iconViewTextSize,
        info,
        logicalSize,
        logicalSizeLegacy,
        listViewScrollPosition,
        listViewOptions,
        listViewColumns,
        listViewProperties,
        listViewPropertiesAlternate,
        listViewTextSize,
        modificationDate,
        modificationDateAlternate,
        physicalSize,
        physicalSizeLegacy,
        backgroundPicture,
        trashPutBackLocation,
        trashPutBackName,
        viewSortVersion,
        viewStyle,
        custom,
    };

    /// A catalogued type (not `custom`, which needs its code).
    RecordType(Case namedCase);
    /// The catalogued type with this code, or `custom` carrying it.
    explicit RecordType(FourCC fourCC);
    /// `custom` carrying exactly this code, even when the catalogue knows it.
    static RecordType custom(FourCC fourCC);

    Case kind() const { return kind_; }
    FourCC fourCC() const { return code_; }
    std::string displayName() const;
    std::string description() const { return code_.stringValue(); }
    bool isSizeRecord() const;
    bool isLegacySizeRecord() const;

    /// Record types are the same when their codes are.
    friend bool operator==(const RecordType& a, const RecordType& b) { return a.code_ == b.code_; }

private:
    RecordType(Case kind, FourCC code) : kind_(kind), code_(code) {}
    Case kind_;
    FourCC code_;
};

} // namespace tarvo::dsstore

template <> struct std::hash<tarvo::dsstore::RecordType> {
    std::size_t operator()(const tarvo::dsstore::RecordType& type) const noexcept {
        return std::hash<tarvo::dsstore::FourCC>()(type.fourCC());
    }
};
