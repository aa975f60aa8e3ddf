// The record-editing operations of FinderStore: typed readers and setters over the records.

#include "DSStore/FinderStore.hpp"

#include "DSStore/BinaryWriter.hpp"

#include <limits>

namespace tarvo {

namespace {

using dsstore::BinaryWriter;

// Records about the directory itself are filed under this name. directoryValue() hands it to the
// index without canonicalising it.
const std::string folder = ".";

bool isListViewType(FinderStore::RecordType type) {
    return type == FinderStore::RecordType(FinderStore::RecordType::Case::listViewProperties) ||
           type == FinderStore::RecordType(FinderStore::RecordType::Case::listViewPropertiesAlternate);
}

bool inRange(std::int64_t value, std::int64_t maximum) { return value >= 0 && value <= maximum; }

// Builds the 12-byte background value: a four-byte kind, three 16-bit numbers and two zero bytes.
// Kinds without a colour leave the three numbers at zero.
FinderStore::Bytes backgroundBytes(FinderStore::FourCC kind, std::uint16_t a = 0, std::uint16_t b = 0,
                                   std::uint16_t c = 0) {
    BinaryWriter writer;
    writer.writeUInt32(kind.rawValue);
    writer.writeUInt16(a);
    writer.writeUInt16(b);
    writer.writeUInt16(c);
    writer.writeUInt16(0);
    return writer.take();
}

} // namespace

std::set<std::string> FinderStore::filenames() const {
    std::set<std::string> names;
    // Goes through records() so that names held only by replaced records do not appear. The set
    // compares strings byte by byte, so differing spellings of one canonical name each get an
    // entry.
    for (const auto& record : records())
        names.insert(record.filename());
    return names;
}

std::vector<FinderStore::Record> FinderStore::records(const std::string& filename) const {
    std::vector<Record> found;
    // The index's positions count into records_ as it stands, gaps included, so the elements are
    // read directly and no compaction is needed. Do not keep positions across a change to the
    // store or a call to records(), since closing the gaps moves records.
    for (std::size_t position : index_.positions(dsstore::RecordIndex::canonical(filename)))
        found.push_back(records_[position]);
    return found;
}

std::optional<FinderStore::Record> FinderStore::record(const std::string& filename, RecordType type) const {
    auto position = index_.first(dsstore::RecordIndex::canonical(filename), type.fourCC());
    if (!position)
        return std::nullopt;
    return records_[*position];
}

std::optional<std::string> FinderStore::comment(const std::string& filename) const {
    auto found = record(filename, RecordType::Case::spotlightComment);
    // A record of this type whose value is not a string reads as no comment.
    if (!found || !found->value().asString())
        return std::nullopt;
    return *found->value().asString();
}

void FinderStore::setComment(const std::string& comment, const std::string& filename) {
    add(Record(filename, RecordType::Case::spotlightComment, Value::string(comment)));
}

void FinderStore::removeComment(const std::string& filename) {
    removeMatching(filename, RecordType::Case::spotlightComment);
}

// Returns a pointer into records_, or null when the folder has no such record. An append or a
// compaction can move the records and leave it dangling, so callers copy what they need before
// returning and never store it.
const FinderStore::Value* FinderStore::directoryValue(RecordType type) const {
    auto position = index_.first(folder, type.fourCC());
    return position ? &records_[*position].value() : nullptr;
}

std::optional<FinderStore::FourCC> FinderStore::viewStyle() const {
    const Value* value = directoryValue(RecordType::Case::viewStyle);
    // None means either that the record is absent or that its value is not a four-character code.
    return value ? value->asFourCC() : std::nullopt;
}

std::optional<FinderStore::ViewStyle> FinderStore::viewStyleValue() const {
    auto code = viewStyle();
    // The mapping can itself come back empty; the raw code is then still available from
    // viewStyle().
    return code ? dsstore::viewStyleFromFourCC(*code) : std::nullopt;
}

void FinderStore::setViewStyle(FourCC code) {
    add(Record(folder, RecordType::Case::viewStyle, Value::fourCC(code)));
}

void FinderStore::setViewStyle(ViewStyle style) { setViewStyle(dsstore::fourCC(style)); }

std::optional<FinderStore::FourCC> FinderStore::viewSort() const {
    const Value* value = directoryValue(RecordType::Case::viewSortVersion);
    return value ? value->asFourCC() : std::nullopt;
}

std::optional<FinderStore::ViewSort> FinderStore::viewSortValue() const {
    auto code = viewSort();
    return code ? dsstore::viewSortFromFourCC(*code) : std::nullopt;
}

void FinderStore::setViewSort(ViewSort sort) {
    add(Record(folder, RecordType::Case::viewSortVersion, Value::fourCC(dsstore::fourCC(sort))));
}

FinderStore::Error FinderStore::iconPositionOutOfRange(const std::string& filename) {
    return Error::writeFailed("Icon position values are outside the supported range for " + filename);
}

void FinderStore::setIconPosition(const std::string& filename, std::int64_t x, std::int64_t y) {
    constexpr std::int64_t maximum = std::numeric_limits<std::uint32_t>::max();
    // Both coordinates are checked before anything is written, so a throw leaves the store as it
    // was. The casts below would otherwise wrap silently: 4294967296 would become 0, and -1 would
    // become 4294967295.
    if (!inRange(x, maximum) || !inRange(y, maximum))
        throw iconPositionOutOfRange(filename);
    BinaryWriter writer;
    // Position (100, 200) becomes 00 00 00 64 00 00 00 C8.
    writer.writeUInt32(std::uint32_t(x));
    writer.writeUInt32(std::uint32_t(y));
    // Finder's own records carry these eight bytes after the position.
    writer.writeUInt32(0xFFFFFFFF);
    // Together with the next field this brings the value to 16 bytes: eight of position and eight
    // of trailer.
    writer.writeUInt16(0xFFFF);
    writer.writeUInt16(0);
    add(Record(filename, RecordType::Case::iconLocation, Value::data(writer.take())));
}

std::optional<std::pair<std::int64_t, std::int64_t>>
FinderStore::iconPosition(const std::string& filename) const {
    auto found = record(filename, RecordType::Case::iconLocation);
    return found ? found->iconPosition() : std::nullopt;
}

void FinderStore::setIconPositions(const std::vector<IconPlacement>& placements) {
    // Each placement replaces the earlier record of its file name, so when a name is listed twice
    // the later position wins.
    for (const auto& placement : placements)
        setIconPosition(placement.filename, placement.x, placement.y);
}

void FinderStore::setIconPositions(
    const std::map<std::string, std::pair<std::int64_t, std::int64_t>>& positions) {
    // The map iterates in file name order, so the records are appended in that order. It also
    // decides which positions are already set when one out of range throws.
    for (const auto& [filename, position] : positions)
        setIconPosition(filename, position.first, position.second);
}

void FinderStore::setWindowBounds(std::int64_t top, std::int64_t left, std::int64_t bottom,
                                  std::int64_t right, FourCC viewStyle) {
    constexpr std::int64_t maximum = std::numeric_limits<std::uint16_t>::max();
    // Each edge is stored in 16 bits, so 65535 is accepted, while 65536 would be cut to 0 by the
    // cast below. Throwing before add() keeps the previous bounds.
    if (!inRange(top, maximum) || !inRange(left, maximum) || !inRange(bottom, maximum) ||
        !inRange(right, maximum))
        throw Error::writeFailed("Window bounds values are outside the supported range");
    BinaryWriter writer;
    // The order top, left, bottom, right is part of the format. Edges 100, 200, 500, 900 become 00
    // 64 00 C8 01 F4 03 84; the view style and four zero bytes then complete 16 bytes.
    for (std::int64_t edge : {top, left, bottom, right})
        writer.writeUInt16(std::uint16_t(edge));
    writer.writeUInt32(viewStyle.rawValue);
    writer.writeUInt32(0);
    add(Record(folder, RecordType::Case::finderWindowInfo, Value::data(writer.take())));
}

void FinderStore::setWindowBounds(const WindowBounds& bounds) {
    setWindowBounds(bounds.top, bounds.left, bounds.bottom, bounds.right,
                    bounds.viewStyle.value_or(FourCC::iconView));
}

std::optional<FinderStore::WindowBounds> FinderStore::windowBounds() const {
    auto found = record(folder, RecordType::Case::finderWindowInfo);
    return found ? found->windowBounds() : std::nullopt;
}

void FinderStore::setBackground(BackgroundType background) {
    Bytes bytes;
    // Only the background record is replaced, whichever kind is chosen; an alias record stored
    // earlier stays in the list.
    switch (background.kind) {
    case BackgroundType::Kind::color:
        bytes = backgroundBytes(FourCC::literal("ClrB"), background.red, background.green, background.blue);
        break;
    case BackgroundType::Kind::defaultBackground:
        bytes = backgroundBytes(FourCC::literal("DefB"));
        break;
    case BackgroundType::Kind::picture:
        // Leaves zeros where setBackgroundPicture() puts the alias length.
        bytes = backgroundBytes(FourCC::literal("PctB"));
        break;
    }
    add(Record(folder, RecordType::Case::background, Value::data(std::move(bytes))));
}

std::optional<FinderStore::BackgroundType> FinderStore::background() const {
    auto found = record(folder, RecordType::Case::background);
    return found ? found->backgroundType() : std::nullopt;
}

void FinderStore::setBackgroundPicture(const Bytes& aliasData) {
    // The length has to fit the 32-bit field written below. Checking it first means neither of the
    // two records is touched on failure.
    if (aliasData.size() > std::numeric_limits<std::uint32_t>::max())
        throw Error::writeFailed("Alias data is too large");
    BinaryWriter writer;
    writer.writeUInt32(FourCC::literal("PctB").rawValue);
    // Same 12-byte layout as backgroundBytes(), with the alias length in the place of the first
    // two 16-bit numbers.
    writer.writeUInt32(std::uint32_t(aliasData.size()));
    writer.writeUInt32(0);
    add(Record(folder, RecordType::Case::background, Value::data(writer.take())));
    // The alias bytes live in a record of their own, while the one above holds only their length.
    // Both must be written together for the two to agree.
    add(Record(folder, RecordType::Case::backgroundPicture, Value::data(aliasData)));
}

std::optional<FinderStore::Bytes> FinderStore::backgroundPictureAliasData() const {
    const Value* value = directoryValue(RecordType::Case::backgroundPicture);
    if (!value || !value->asData())
        return std::nullopt;
    return *value->asData();
}

std::optional<FinderStore::PlistValue> FinderStore::directoryPropertyList(RecordType type) const {
    const Value* value = directoryValue(type);
    // Covers both a missing record and one whose value is not a property list. The tree is
    // returned as a copy, so it stays valid when the store changes later.
    if (!value || !value->asPropertyList())
        return std::nullopt;
    return *value->asPropertyList();
}

std::optional<FinderStore::WindowSettings> FinderStore::windowSettings() const {
    auto tree = directoryPropertyList(RecordType::Case::browserWindowSettings);
    // Conversion can also yield none, so an empty result does not prove that the record is absent.
    return tree ? WindowSettings::fromPropertyList(*tree) : std::nullopt;
}

void FinderStore::setWindowSettings(const WindowSettings& settings) {
    // The tree built from the settings replaces the stored one whole; nothing from the earlier
    // record is merged in here.
    add(Record(folder, RecordType::Case::browserWindowSettings, Value::propertyList(settings.plistValue())));
}

std::optional<FinderStore::IconViewSettings> FinderStore::iconViewSettings() const {
    auto tree = directoryPropertyList(RecordType::Case::iconViewProperties);
    return tree ? IconViewSettings::fromPropertyList(*tree) : std::nullopt;
}

void FinderStore::setIconViewSettings(const IconViewSettings& settings) {
    add(Record(folder, RecordType::Case::iconViewProperties, Value::propertyList(settings.plistValue())));
}

std::optional<FinderStore::ListViewSettings> FinderStore::listViewSettings(RecordType type) const {
    // Tested before the lookup, as another type may also hold a property list, which would then be
    // interpreted as list-view settings.
    if (!isListViewType(type))
        return std::nullopt;
    auto tree = directoryPropertyList(type);
    return tree ? ListViewSettings::fromPropertyList(*tree) : std::nullopt;
}

void FinderStore::setListViewSettings(const ListViewSettings& settings, RecordType type) {
    // Without this return, the list-view tree would replace the folder's record of an unrelated
    // type.
    if (!isListViewType(type))
        return;
    // The two list-view types are separate records: writing one leaves the other with its old
    // settings, so a caller that wants both updated calls this once for each.
    add(Record(folder, type, Value::propertyList(settings.plistValue())));
}

} // namespace tarvo
