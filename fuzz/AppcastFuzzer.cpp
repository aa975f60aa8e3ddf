// Feeds arbitrary feeds to the appcast editor: it reads the items, deletes the first one and
// inserts it again as read (notes as stored), and edits it in place. Each step either succeeds or
// fails with the editor's errors, a feed the editor wrote always reads back, and an edited item
// keeps every part of the stored one that the record does not model.

#include "Appcast/AppcastEditor.hpp"
#include "Appcast/AppcastEditorError.hpp"
#include "Appcast/AppcastFeed.hpp"
#include "Appcast/ItemCarryOver.hpp"
#include "Appcast/XmlDocument.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const tarvo::AppcastEditor& editor() {
    static const tarvo::AppcastEditor instance("Example",
                                               *tarvo::Url::parse("https://downloads.example.com/"), true);
    return instance;
}

xmlNode* channelOf(xmlDoc* doc) { return tarvo::xml::firstDescendant(xmlDocGetRootElement(doc), "channel"); }

/// The item an upsert of that release replaces: the first with both its numbers.
xmlNode* storedItem(xmlNode* channel, const tarvo::AppcastItem& item) {
    for (xmlNode* child = channel->children; child; child = child->next) {
        if (!tarvo::xml::isElementNamed(child, "item") || tarvo::appcast::itemVersion(child) != item.version)
            continue;
        const xmlNode* shortVersion = tarvo::xml::firstChild(child, "sparkle:shortVersionString");
        if (shortVersion && tarvo::xml::text(shortVersion) == item.shortVersionString)
            return child;
    }
    return nullptr;
}

/// The item's parts that the record does not model, as XML text with every space left out: the
/// output is indented afresh, and text on either side of a replaced child may run together.
std::string unmodelled(xmlDoc* doc, const xmlNode* item) {
    std::string text;
    for (xmlNode* child = item->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE &&
            tarvo::appcast::isWrittenChild(tarvo::xml::qualifiedName(child)))
            continue;
        xmlBuffer* buffer = xmlBufferCreate();
        xmlNodeDump(buffer, doc, child, 0, 0);
        text += reinterpret_cast<const char*>(xmlBufferContent(buffer));
        xmlBufferFree(buffer);
    }
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
               text.end());
    return text;
}

/// Every attribute of `from` but the `except` ones stands on `to` with the same value.
bool keepsAttributes(const xmlNode* from, const xmlNode* to, std::initializer_list<std::string_view> except) {
    for (const xmlAttr* attribute = from->properties; attribute; attribute = attribute->next) {
        const std::string name = tarvo::xml::qualifiedName(reinterpret_cast<const xmlNode*>(attribute));
        if (std::find(except.begin(), except.end(), name) != except.end())
            continue;
        if (tarvo::xml::attribute(from, name) != tarvo::xml::attribute(to, name))
            return false;
    }
    return true;
}

void checkEdit(std::string_view feed, const tarvo::AppcastItem& first) {
    tarvo::AppcastItem edited = first;
    edited.title += " (edited)";
    edited.isCritical = !edited.isCritical;
    std::string written;
    try {
        written = editor().upsertItem(edited, feed, tarvo::AppcastEditor::ReleaseNotes::asStored);
    } catch (const tarvo::AppcastEditorError&) {
        return;
    }
    const auto reread = editor().parseItems(written);
    if (reread.empty() || reread.front().version != edited.version)
        std::abort();

    const tarvo::XmlDocument before = tarvo::xml::parse(feed);
    const tarvo::XmlDocument after = tarvo::xml::parse(written);
    const xmlNode* stored = storedItem(channelOf(before.get()), first);
    const xmlNode* head = tarvo::xml::firstChild(channelOf(after.get()), "item");
    if (!stored || !head || unmodelled(before.get(), stored) != unmodelled(after.get(), head) ||
        !keepsAttributes(stored, head, {}))
        std::abort();
    const xmlNode* storedEnclosure = tarvo::xml::firstChild(stored, "enclosure");
    const xmlNode* enclosure = tarvo::xml::firstChild(head, "enclosure");
    if (storedEnclosure &&
        !keepsAttributes(storedEnclosure, enclosure, {"url", "length", "type", "sparkle:edSignature"}))
        std::abort();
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
    checkEdit(feed, first);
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
