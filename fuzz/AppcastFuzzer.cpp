// Feeds arbitrary feeds to the appcast editor: it reads the items, deletes the first one and
// inserts it again as read (notes as stored). Each step either succeeds or fails with the editor's errors,
// and a feed the editor wrote always reads back.

#include "Appcast/AppcastEditor.hpp"
#include "Appcast/AppcastEditorError.hpp"
#include "Appcast/XmlDocument.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

const tarvo::AppcastEditor& editor() {
    static const tarvo::AppcastEditor instance("Example",
                                               *tarvo::Url::parse("https://downloads.example.com/"), true);
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view feed(reinterpret_cast<const char*>(data), size);
    std::vector<tarvo::AppcastItem> items;
    try {
        items = editor().parseItems(feed);
    } catch (const tarvo::XmlParseError&) {
        return 0;
    } catch (const tarvo::AppcastEditorError&) {
        return 0;
    }
    if (items.empty())
        return 0;
    const tarvo::AppcastItem first = items.front();
    std::string without;
    try {
        without = editor().deleteItem(first.version, first.shortVersionString, feed);
    } catch (const tarvo::AppcastEditorError&) {
        std::abort(); // an item that was read can be found again
    }
    std::string again;
    try {
        again = editor().upsertItem(first, without, tarvo::AppcastEditor::ReleaseNotes::asStored);
    } catch (const tarvo::AppcastEditorError&) {
        return 0;
    }
    // The item just inserted is the first one read back.
    const auto reread = editor().parseItems(again);
    if (reread.empty() || reread.front().version != first.version)
        std::abort();
    return 0;
}
