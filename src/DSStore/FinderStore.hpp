#pragma once

#include "DSStore/BackgroundType.hpp"
#include "DSStore/BuddyAllocator.hpp"
#include "DSStore/Diagnostics.hpp"
#include "DSStore/FourCC.hpp"
#include "DSStore/PlistValue.hpp"
#include "DSStore/Record.hpp"
#include "DSStore/RecordType.hpp"
#include "DSStore/StoreError.hpp"
#include "DSStore/Value.hpp"
#include "DSStore/ViewSettings.hpp"
#include "DSStore/ViewStyle.hpp"
#include "DSStore/WindowBounds.hpp"
#include "DSStore/WindowSettings.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvo {

/// The in-memory form of one Finder layout file (".DS_Store"): its records, in order, and the
/// block directory of the file it was read from. A plain value; every operation is synchronous.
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
    using Bytes = dsstore::Bytes;
    using DiagnosticHandler = dsstore::DiagnosticHandler;

    FinderStore() = default;
    /// Exactly these records in this order: no sorting and no duplicate check.
    explicit FinderStore(std::vector<Record> records) : records_(std::move(records)) {}

    const std::vector<Record>& records() const { return records_; }
    std::string description() const;

    /// Reads a store file, validating its whole structure. Fails with `Error`.
    static FinderStore read(const std::filesystem::path& path);
    static FinderStore read(std::span<const std::uint8_t> bytes);

    /// The file's bytes for the records. Deterministic but for property-list bytes.
    Bytes serialize() const;
    /// Serialises, then replaces the file atomically: a failure leaves an existing file whole.
    void write(const std::filesystem::path& path) const;

    /// Replaces the records of the new record's file name and type, appending it at the end.
    void add(Record record);
    void removeRecords(const std::string& filename);
    void remove(const std::string& filename, RecordType type);
    void removeComment(const std::string& filename);

    std::optional<WindowSettings> windowSettings() const;
    std::optional<IconViewSettings> iconViewSettings() const;
    std::optional<ListViewSettings>
    listViewSettings(RecordType type = RecordType::Case::listViewProperties) const;

    /// The shared handler for the problems a read reports without failing; none by default.
    static DiagnosticHandler diagnosticHandler() { return dsstore::Diagnostics::handler(); }
    static void setDiagnosticHandler(DiagnosticHandler handler) {
        dsstore::Diagnostics::setHandler(std::move(handler));
    }

private:
    FinderStore(std::vector<Record> records, dsstore::BuddyAllocator allocator)
        : records_(std::move(records)), allocator_(std::move(allocator)) {}
    void removeMatching(const std::string& filename, std::optional<RecordType> type);
    std::optional<PlistValue> directoryPropertyList(RecordType type) const;

    std::vector<Record> records_;
    dsstore::BuddyAllocator allocator_;
};

} // namespace tarvo
