/*
 * Builds the whole Finder store in memory and writes it to the volume as the last step. Records
 * named "." describe the folder itself, its window and icon view; after them each item gets a
 * position, with the support items in rows below the window's bottom edge. Errors of the store,
 * from a position to the final write, are turned into DMGCreationError, and a failure before the
 * write leaves no new file on the volume.
 */
#include "TarvoDMG/FinderStoreWriter.hpp"

#include "DSStore/FinderStore.hpp"
#include "TarvoDMG/AliasBuilder.hpp"
#include "TarvoDMG/DMGCreationError.hpp"

#include "Platform/AtomicFile.hpp"

#include <fmt/format.h>

#include <optional>

namespace tarvo {

namespace {

using Plist = FinderStore::PlistValue;

Plist windowSettings(const DMGConfiguration& c) {
    // WindowBounds is text with literal braces, which a fmt pattern needs doubled: origin 200, 120
    // and size 660, 400 give "{{200, 120}, {660, 400}}".
    return Plist::dictionary({
        {"ContainerShowSidebar", Plist::boolean(false)},
        {"PreviewPaneVisibility", Plist::boolean(false)},
        {"ShowPathbar", Plist::boolean(false)},
        {"ShowSidebar", Plist::boolean(false)},
        {"ShowStatusBar", Plist::boolean(false)},
        {"ShowTabView", Plist::boolean(false)},
        {"ShowToolbar", Plist::boolean(false)},
        {"SidebarWidth", Plist::integer(0)},
        {"WindowBounds", Plist::string(fmt::format("{{{{{}, {}}}, {{{}, {}}}}}", c.windowX, c.windowY,
                                                   c.windowWidth, c.windowHeight))},
    });
}

// Finder's own icon-view properties hold the sizes as reals, so these are built by hand rather
// than through IconViewSettings, which writes them as integers.
Plist::Dictionary iconViewProperties(const DMGConfiguration& c) {
    // The background's type and alias are missing here because they depend on whether there is a
    // picture; write adds them.
    return {
        {"arrangeBy", Plist::string("none")},       {"backgroundColorBlue", Plist::real(1.0)},
        {"backgroundColorGreen", Plist::real(1.0)}, {"backgroundColorRed", Plist::real(1.0)},
        {"gridOffsetX", Plist::real(0.0)},          {"gridOffsetY", Plist::real(0.0)},
        {"gridSpacing", Plist::real(100.0)},        {"iconSize", Plist::real(double(c.iconSize))},
        {"labelOnBottom", Plist::boolean(true)},    {"scrollPositionX", Plist::real(0.0)},
        {"scrollPositionY", Plist::real(0.0)},      {"showIconPreview", Plist::boolean(true)},
        {"showItemInfo", Plist::boolean(false)},    {"textSize", Plist::real(double(c.textSize))},
        {"viewOptionsVersion", Plist::integer(1)},
    };
}

const char* const hiddenItems[] = {".background", ".VolumeIcon.icns", ".fseventsd", ".Trashes", ".DS_Store"};

/// The k-th hidden item's height below the window, H + k * I, or nothing when that leaves 64 bits.
std::optional<std::int64_t> hiddenItemY(std::int64_t windowHeight, std::int64_t k, std::int64_t iconSize) {
    std::int64_t offset = 0, y = 0;
    // Overflow of signed integers is undefined in C++, so both steps are checked. With a window
    // 400 high and icons of 128, the items k = 1 to 5 land at 528, 656, 784, 912 and 1040.
    if (__builtin_mul_overflow(k, iconSize, &offset) || __builtin_add_overflow(windowHeight, offset, &y))
        return std::nullopt;
    return y;
}

void writeFile(const std::filesystem::path& path, const FinderStore::Bytes& bytes) {
    try {
        AtomicFile::write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::filesystem::filesystem_error& error) {
        // Recast as the store's own error, so that the one handler in write covers a failed write
        // as well as a refused position.
        throw FinderStore::Error::writeFailed(error.code().message());
    }
}

} // namespace

void FinderStoreWriter::write(const std::filesystem::path& volume, const std::string& appName,
                              const std::optional<std::string>& backgroundFilename, const DMGConfiguration& c,
                              const std::optional<VolumeAttributes::Info>& volumeInfo) {
    using Record = FinderStore::Record;
    using RecordType = FinderStore::RecordType;
    using Value = FinderStore::Value;

    FinderStore store;
    store.add(Record(".", RecordType::Case::viewSortVersion, Value::uint32(1)));
    store.add(Record(".", RecordType::Case::browserWindowSettings, Value::propertyList(windowSettings(c))));

    Plist::Dictionary iconView = iconViewProperties(c);
    if (backgroundFilename) {
        // Type 2 goes with the picture's alias, type 0 with none; the two keys must be set
        // together.
        iconView.insert_or_assign("backgroundType", Plist::integer(2));
        // Built outside the try block below, so the alias builder's error reaches the caller
        // unchanged.
        auto alias =
            AliasBuilder::makeFileAlias(volume, volume / ".background" / *backgroundFilename, volumeInfo);
        iconView.insert_or_assign("backgroundImageAlias", Plist::data(std::move(alias)));
    } else {
        iconView.insert_or_assign("backgroundType", Plist::integer(0));
    }
    store.add(
        Record(".", RecordType::Case::iconViewProperties, Value::propertyList(Plist::dictionary(iconView))));
    store.add(Record(".", RecordType::custom(FinderStore::FourCC::literal("icvl")),
                     Value::fourCC(FinderStore::FourCC::iconView)));

    // The positions come from the configuration and may be refused, so setting them, serialising
    // and writing share one handler.
    try {
        store.setIconPosition(appName, c.appIconX, c.appIconY);
        store.setIconPosition("Applications", c.applicationsLinkX, c.applicationsLinkY);
        // Counting from 1 puts even the first hidden item a full icon size below the window's
        // height.
        std::int64_t k = 1;
        for (const char* hidden : hiddenItems) {
            auto y = hiddenItemY(c.windowHeight, k++, c.iconSize);
            if (!y)
                throw FinderStore::iconPositionOutOfRange(hidden);
            // All hidden items share the middle column, rounded down: a width of 661 gives 330.
            store.setIconPosition(hidden, c.windowWidth / 2, *y);
        }
        // The store is serialised before writeFile is entered, so an error there leaves the file
        // untouched.
        writeFile(volume / ".DS_Store", store.serialize());
    } catch (const FinderStore::Error& error) {
        throw DMGCreationError::finderStoreWriteFailed(error.what());
    }
}

} // namespace tarvo
