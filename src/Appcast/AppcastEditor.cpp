#include "Appcast/AppcastEditor.hpp"

#include "Appcast/AppcastEditorError.hpp"
#include "Appcast/AppcastFeed.hpp"
#include "Appcast/ItemCarryOver.hpp"
#include "Appcast/XmlDocument.hpp"

#include <memory>
#include <vector>

namespace tarvo {
namespace {

struct LoadedFeed {
    XmlDocument document;
    xmlNode* channel;
};

/// The feed as it stands, its whitespace included: what an edit does not touch is written back
/// as it was read, so that a feed laid out by another tool (or by none) keeps its size.
LoadedFeed load(std::string_view bytes, const std::optional<Url>& feedURL) {
    XmlDocument document;
    try {
        document = xml::parse(bytes);
    } catch (const XmlParseError& error) {
        throw XmlParseError("The appcast " + (feedURL ? feedURL->text() + " " : std::string()) +
                            "cannot be read: " + error.what() + ".");
    }
    xmlNode* channel = xml::firstDescendant(xmlDocGetRootElement(document.get()), "channel");
    if (!channel)
        throw AppcastEditorError::missingChannel();
    return {std::move(document), channel};
}

bool isBlank(const xmlNode* node) {
    return node && node->type == XML_TEXT_NODE && xmlIsBlankNode(const_cast<xmlNode*>(node));
}

/// The indentation of the line the node begins: what follows the last line break of the blank
/// text before it, or nothing when it does not begin a line.
std::optional<std::string> indentOf(const xmlNode* node) {
    if (!isBlank(node->prev) || !node->prev->content)
        return std::nullopt;
    const std::string blank = reinterpret_cast<const char*>(node->prev->content);
    const std::size_t lineBreak = blank.rfind('\n');
    if (lineBreak == std::string::npos)
        return std::nullopt;
    return blank.substr(lineBreak + 1);
}

/// Where a new item and its children begin their lines.
struct ItemLayout {
    std::string item;
    std::string child;
};

/// The layout of the feed's first item where it has one, else the channel's, else the
/// serializer's own (two spaces a level).
ItemLayout itemLayout(const xmlNode* channel) {
    const std::string step = "  ";
    int depth = 1;
    for (const xmlNode* up = channel->parent; up && up->type == XML_ELEMENT_NODE; up = up->parent)
        ++depth;
    ItemLayout layout{std::string(2 * static_cast<std::size_t>(depth), ' '), {}};
    const xmlNode* item = xml::firstChild(channel, "item");
    std::optional<std::string> child;
    if (std::optional<std::string> indent = item ? indentOf(item) : std::nullopt) {
        layout.item = *indent;
        for (const xmlNode* node = item->children; node && !child; node = node->next)
            if (node->type == XML_ELEMENT_NODE)
                child = indentOf(node);
    } else {
        for (const xmlNode* node = channel->children; node; node = node->next)
            if (node->type == XML_ELEMENT_NODE) {
                if (std::optional<std::string> indent = indentOf(node))
                    layout.item = *indent;
                break;
            }
    }
    layout.child = child.value_or(layout.item + step);
    return layout;
}

xmlNode* newBlank(xmlDoc* document, const std::string& indent) {
    const std::string text = "\n" + indent;
    return xmlNewDocTextLen(document, reinterpret_cast<const xmlChar*>(text.data()),
                            static_cast<int>(text.size()));
}

/// Puts each child of a new item on its own line, unless the item holds text of its own.
void layOut(xmlNode* item, const ItemLayout& layout) {
    for (const xmlNode* node = item->children; node; node = node->next)
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
            return;
    if (!item->children)
        return;
    for (xmlNode* node = item->children; node;) {
        xmlNode* next = node->next;
        xmlAddPrevSibling(node, newBlank(item->doc, layout.child));
        node = next;
    }
    xmlAddChild(item, newBlank(item->doc, layout.item));
}

/// The channel's children as they are before any change.
std::vector<xmlNode*> snapshot(xmlNode* channel) {
    std::vector<xmlNode*> children;
    for (xmlNode* child = channel->children; child; child = child->next)
        children.push_back(child);
    return children;
}

/// Removes the node with the blank text that begins its line.
void removeNode(xmlNode* node) {
    if (isBlank(node->prev)) {
        xmlNode* blank = node->prev;
        xmlUnlinkNode(blank);
        xmlFreeNode(blank);
    }
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

void removeItems(std::int64_t version, xmlNode* channel) {
    for (xmlNode* child : snapshot(channel))
        if (xml::isElementNamed(child, "item") && appcast::itemVersion(child) == version)
            removeNode(child);
}

/// The first item with both that build number and that version string.
xmlNode* findItem(std::int64_t version, const std::string& shortVersionString, xmlNode* channel) {
    for (xmlNode* child = channel->children; child; child = child->next) {
        if (!xml::isElementNamed(child, "item") || appcast::itemVersion(child) != version)
            continue;
        const xmlNode* shortVersion = xml::firstChild(child, "sparkle:shortVersionString");
        if (shortVersion && xml::text(shortVersion) == shortVersionString)
            return child;
    }
    return nullptr;
}

/// The stored item that the new one takes the unmodelled parts of: the one of the same release,
/// else the first of the same build number.
xmlNode* replacedItem(const AppcastItem& item, xmlNode* channel) {
    if (xmlNode* same = findItem(item.version, item.shortVersionString, channel))
        return same;
    for (xmlNode* child = channel->children; child; child = child->next)
        if (xml::isElementNamed(child, "item") && appcast::itemVersion(child) == item.version)
            return child;
    return nullptr;
}

/// A copy of the stored item's "description" when it reads as `notes`, for the new item.
xmlNode* storedDescription(xmlDoc* document, const AppcastItem& item, xmlNode* channel) {
    const xmlNode* stored = findItem(item.version, item.shortVersionString, channel);
    const xmlNode* description = stored ? xml::firstChild(stored, "description") : nullptr;
    if (!description || xml::text(description) != item.releaseNotes)
        return nullptr;
    return xmlDocCopyNode(const_cast<xmlNode*>(description), document, 1);
}

void insertItem(xmlNode* item, xmlNode* channel) {
    if (xmlNode* first = xml::firstChild(channel, "item"))
        xmlAddPrevSibling(first, item);
    else
        xmlAddChild(channel, item);
}

/// insertItem, on a line of its own in the layout of the feed it goes into.
void insertLaidOutItem(xmlNode* item, xmlNode* channel, const ItemLayout& layout) {
    layOut(item, layout);
    xmlNode* before = xml::firstChild(channel, "item");
    if (before && isBlank(before->prev)) {
        // "\n  <item/>" becomes "\n  <new/>\n  <item/>".
        xmlAddPrevSibling(before, item);
        xmlAddPrevSibling(before, xmlCopyNode(before->prev->prev, 1));
        return;
    }
    if (!before && isBlank(channel->last))
        before = channel->last; // the line break before the channel's end tag stays last
    if (before)
        xmlAddPrevSibling(before, item);
    else
        xmlAddChild(channel, item);
    // Next to the item, never next to other text: libxml2 merges adjacent text nodes.
    xmlAddPrevSibling(item, newBlank(channel->doc, layout.item));
}

/// The document with `item` in place of every item of its build number, as text: a stored feed
/// (one with a layout) keeps its own layout and the new item follows it; a new feed is laid out
/// whole.
std::string upsertInto(const appcast::FeedSettings& settings, const AppcastItem& item, xmlDoc* document,
                       xmlNode* channel, const std::optional<ItemLayout>& layout,
                       AppcastEditor::ReleaseNotes notes) {
    // Not in the tree until it replaces the new description: freed here when the new item is
    // refused.
    std::unique_ptr<xmlNode, decltype(&xmlFreeNode)> kept(
        notes == AppcastEditor::ReleaseNotes::asStored ? storedDescription(document, item, channel) : nullptr,
        &xmlFreeNode);
    std::unique_ptr<xmlNode, decltype(&xmlFreeNode)> element(
        appcast::createItemElement(document, item, settings, notes), &xmlFreeNode);
    if (kept) {
        xmlNode* written = xml::firstChild(element.get(), "description");
        xmlReplaceNode(written, kept.release());
        xmlFreeNode(written);
    }
    if (xmlNode* stored = replacedItem(item, channel)) {
        // The stored item's own line breaks are not carried into the new one, which is laid out
        // afresh.
        xml::dropLayoutBlanks(stored);
        appcast::carryOver(stored, element.get());
    }
    removeItems(item.version, channel);
    if (!layout) {
        insertItem(element.release(), channel);
        return xml::serializePretty(document);
    }
    insertLaidOutItem(element.release(), channel, *layout);
    return xml::serialize(document);
}

} // namespace

AppcastEditor::AppcastEditor(std::string appName, Url baseURL, bool shouldUseCacheBuster,
                             std::optional<Url> feedURL)
    : appName_(std::move(appName)), baseURL_(std::move(baseURL)), shouldUseCacheBuster_(shouldUseCacheBuster),
      feedURL_(std::move(feedURL)) {}

struct AppcastEditor::Parsed::Document {
    XmlDocument document;
    xmlNode* channel = nullptr;
    /// The element of each of the items, in the same order.
    std::vector<xmlNode*> elements;
    /// A stored feed's own layout, which an edit follows; none for a new feed.
    std::optional<ItemLayout> layout;
};

AppcastEditor::Parsed::Parsed() : document_(std::make_unique<Document>()) {}
AppcastEditor::Parsed::Parsed(Parsed&&) noexcept = default;
AppcastEditor::Parsed& AppcastEditor::Parsed::operator=(Parsed&&) noexcept = default;
AppcastEditor::Parsed::~Parsed() = default;

AppcastEditor::Parsed AppcastEditor::parse(const std::optional<std::string_view>& feed) const {
    Parsed parsed;
    Parsed::Document& state = *parsed.document_;
    if (!feed) {
        const appcast::FeedSettings settings{appName_, baseURL_, shouldUseCacheBuster_, &converter_};
        auto created = appcast::createNewDocument(settings);
        state.document = std::move(created.document);
        state.channel = created.channel;
        return parsed;
    }
    auto loaded = load(*feed, feedURL_);
    state.document = std::move(loaded.document);
    state.channel = loaded.channel;
    state.layout = itemLayout(state.channel);
    for (xmlNode* child = state.channel->children; child; child = child->next)
        if (xml::isElementNamed(child, "item"))
            if (auto item = appcast::parseItemElement(child)) {
                parsed.items_.push_back(std::move(*item));
                state.elements.push_back(child);
            }
    return parsed;
}

std::string AppcastEditor::upsertItem(const AppcastItem& item, const std::optional<std::string_view>& feed,
                                      ReleaseNotes notes) const {
    return upsertItem(item, parse(feed), notes);
}

std::string AppcastEditor::upsertItem(const AppcastItem& item, Parsed feed, ReleaseNotes notes) const {
    const appcast::FeedSettings settings{appName_, baseURL_, shouldUseCacheBuster_, &converter_};
    return upsertInto(settings, item, feed.document_->document.get(), feed.document_->channel,
                      feed.document_->layout, notes);
}

std::vector<AppcastItem> AppcastEditor::parseItems(std::string_view feed) const {
    return std::move(parse(feed).items_);
}

std::string AppcastEditor::deleteItem(std::int64_t version, const std::string& shortVersionString,
                                      std::string_view feed) const {
    const auto loaded = load(feed, feedURL_);
    xmlNode* item = findItem(version, shortVersionString, loaded.channel);
    if (!item)
        throw AppcastEditorError::itemNotFound(version, shortVersionString);
    removeNode(item);
    return xml::serialize(loaded.document.get());
}

std::string AppcastEditor::deleteItem(std::size_t index, Parsed feed) const {
    Parsed::Document& state = *feed.document_;
    removeNode(state.elements.at(index));
    return xml::serialize(state.document.get());
}

} // namespace tarvo
