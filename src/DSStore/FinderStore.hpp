#pragma once

#include "DSStore/BackgroundType.hpp"
#include "DSStore/BuddyAllocator.hpp"
#include "DSStore/Diagnostics.hpp"
#include "DSStore/FourCC.hpp"
#include "DSStore/IconPlacement.hpp"
#include "DSStore/PlistValue.hpp"
#include "DSStore/Record.hpp"
#include "DSStore/RecordIndex.hpp"
#include "DSStore/RecordType.hpp"
#include "DSStore/StoreError.hpp"
#include "DSStore/Value.hpp"
#include "DSStore/ViewSettings.hpp"
#include "DSStore/ViewStyle.hpp"
#include "DSStore/WindowBounds.hpp"
#include "DSStore/WindowSettings.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace tarvo {

/// The in-memory form of one Finder layout file (".DS_Store"): its records, in order, and the
/// block directory of the file it was read from. A plain value; every operation is synchronous.
/// Replaced records leave gaps that the next look at the whole list closes, so a store is used
/// by one thread at a time, its readers included.
class FinderStore {
public:
    using FourCC = dsstore::FourCC;
    using RecordType = dsstore::RecordType;
    using Value = dsstore::Value;
    using PlistValue = dsstore::PlistValue;
    using Record = dsstore::Record;
    using Error = dsstore::StoreError;
    using BackgroundType = dsstore::BackgroundType;
    using WindowBounds = dsstore::WindowBounds;
    using WindowSettings = dsstore::WindowSettings;
    using IconViewSettings = dsstore::IconViewSettings;
    using ListViewSettings = dsstore::ListViewSettings;
    using ViewStyle = dsstore::ViewStyle;
    using ViewSort = dsstore::ViewSort;
    using IconPlacement = dsstore::IconPlacement;
    using Bytes = dsstore::Bytes;
    using DiagnosticHandler = dsstore::DiagnosticHandler;

    FinderStore() = default;
    /// Exactly these records in this order: no sorting and no duplicate check.
    explicit FinderStore(std::vector<Record> records) : records_(std::move(records)), index_(records_) {}

    const std::vector<Record>& records() const;
    std::string description() const;

    /// Reads a store file, validating its whole structure. Fails with `Error`.
    static FinderStore read(const std::filesystem::path& path);
    static FinderStore read(std::span<const std::uint8_t> bytes);

    /// The file's bytes for the records. Deterministic but for property-list bytes.
    Bytes serialize() const;
    /// Serialises, then replaces the file atomically: a failure leaves an existing file whole.
    void write(const std::filesystem::path& path) const;

    // Editing. File names match when canonically equivalent, record types when their codes are
    // equal. Every setter goes through add(): afterwards exactly one record of that file name and
    // type exists, the last in the list. A setter that fails changes nothing.

    std::set<std::string> filenames() const;
    std::vector<Record> records(const std::string& filename) const;
    /// The first record of the file name and type, in list order.
    std::optional<Record> record(const std::string& filename, RecordType type) const;

    /// Replaces the records of the new record's file name and type, appending it at the end.
    void add(Record record);
    void removeRecords(const std::string& filename);
    void remove(const std::string& filename, RecordType type);

    std::optional<std::string> comment(const std::string& filename) const;
    void setComment(const std::string& comment, const std::string& filename);
    void removeComment(const std::string& filename);

    std::optional<FourCC> viewStyle() const;
    std::optional<ViewStyle> viewStyleValue() const;
    void setViewStyle(FourCC code);
    void setViewStyle(ViewStyle style);
    std::optional<FourCC> viewSort() const;
    std::optional<ViewSort> viewSortValue() const;
    void setViewSort(ViewSort sort);

    /// Fails with writeFailed unless x and y fit in 32 unsigned bits.
    void setIconPosition(const std::string& filename, std::int64_t x, std::int64_t y);
    std::optional<std::pair<std::int64_t, std::int64_t>> iconPosition(const std::string& filename) const;
    /// The error of a position that does not fit, for callers whose arithmetic already leaves range.
    static Error iconPositionOutOfRange(const std::string& filename);
    /// In order; stops at the first position out of range, keeping those set before it.
    void setIconPositions(const std::vector<IconPlacement>& placements);
    void setIconPositions(const std::map<std::string, std::pair<std::int64_t, std::int64_t>>& positions);

    /// Fails with writeFailed unless every edge fits in 16 unsigned bits.
    void setWindowBounds(std::int64_t top, std::int64_t left, std::int64_t bottom, std::int64_t right,
                         FourCC viewStyle);
    /// An absent view style is written as the icon view's.
    void setWindowBounds(const WindowBounds& bounds);
    std::optional<WindowBounds> windowBounds() const;

    void setBackground(BackgroundType background);
    std::optional<BackgroundType> background() const;
    /// A picture background whose alias record (the picture's location) goes with it.
    void setBackgroundPicture(const Bytes& aliasData);
    std::optional<Bytes> backgroundPictureAliasData() const;

    std::optional<WindowSettings> windowSettings() const;
    void setWindowSettings(const WindowSettings& settings);
    std::optional<IconViewSettings> iconViewSettings() const;
    void setIconViewSettings(const IconViewSettings& settings);
    /// Only "lsvp" and "lsvP" hold list-view settings: another type reads as none.
    std::optional<ListViewSettings>
    listViewSettings(RecordType type = RecordType::Case::listViewProperties) const;
    /// With a type other than "lsvp" or "lsvP" nothing changes.
    void setListViewSettings(const ListViewSettings& settings,
                             RecordType type = RecordType::Case::listViewProperties);

    /// The shared handler for the problems a read reports without failing; none by default.
    static DiagnosticHandler diagnosticHandler() { return dsstore::Diagnostics::handler(); }
    static void setDiagnosticHandler(DiagnosticHandler handler) {
        dsstore::Diagnostics::setHandler(std::move(handler));
    }

private:
    FinderStore(std::vector<Record> records, dsstore::BuddyAllocator allocator)
        : records_(std::move(records)), index_(records_), allocator_(std::move(allocator)) {}
    void removeMatching(const std::string& filename, std::optional<RecordType> type);
    std::optional<PlistValue> directoryPropertyList(RecordType type) const;
    const Value* directoryValue(RecordType type) const;

    // Mutable so that records() can drop the replaced records it still holds: a change of form,
    // not of value.
    mutable std::vector<Record> records_;
    mutable dsstore::RecordIndex index_; // follows records_ through every change
    dsstore::BuddyAllocator allocator_;
};

} // namespace tarvo
