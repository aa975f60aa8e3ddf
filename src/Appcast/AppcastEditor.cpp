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

LoadedFeed load(std::string_view bytes) {
    XmlDocument document = xml::parse(bytes);
    xmlNode* channel = xml::firstDescendant(xmlDocGetRootElement(document.get()), "channel");
    if (!channel)
        throw AppcastEditorError::missingChannel();
    // The feed's skeleton is indented afresh on output: the root down to the channel, the
    // channel and its items. What the items' children hold is left as it is.
    for (xmlNode* element = channel->parent; element && element->type == XML_ELEMENT_NODE;
         element = element->parent)
        xml::dropLayoutBlanks(element);
    xml::dropLayoutBlanks(channel);
    for (xmlNode* child = channel->children; child; child = child->next)
        if (xml::isElementNamed(child, "item"))
            xml::dropLayoutBlanks(child);
    return {std::move(document), channel};
}

/// The channel's children as they are before any change.
std::vector<xmlNode*> snapshot(xmlNode* channel) {
    std::vector<xmlNode*> children;
    for (xmlNode* child = channel->children; child; child = child->next)
        children.push_back(child);
    return children;
}

void removeNode(xmlNode* node) {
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

/// The document with `item` in place of every item of its build number, as text.
std::string upsertInto(const appcast::FeedSettings& settings, const AppcastItem& item, xmlDoc* document,
                       xmlNode* channel, AppcastEditor::ReleaseNotes notes) {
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
    if (xmlNode* stored = replacedItem(item, channel))
        appcast::carryOver(stored, element.get());
    removeItems(item.version, channel);
    insertItem(element.release(), channel);
    return xml::serializePretty(document);
}

} // namespace

AppcastEditor::AppcastEditor(std::string appName, Url baseURL, bool shouldUseCacheBuster)
    : appName_(std::move(appName)), baseURL_(std::move(baseURL)),
      shouldUseCacheBuster_(shouldUseCacheBuster) {}

struct AppcastEditor::Parsed::Document {
    XmlDocument document;
    xmlNode* channel = nullptr;
    /// The element of each of the items, in the same order.
    std::vector<xmlNode*> elements;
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
    auto loaded = load(*feed);
    state.document = std::move(loaded.document);
    state.channel = loaded.channel;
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
    return upsertInto(settings, item, feed.document_->document.get(), feed.document_->channel, notes);
}

std::vector<AppcastItem> AppcastEditor::parseItems(std::string_view feed) const {
    return std::move(parse(feed).items_);
}

std::string AppcastEditor::deleteItem(std::int64_t version, const std::string& shortVersionString,
                                      std::string_view feed) const {
    const auto loaded = load(feed);
    xmlNode* item = findItem(version, shortVersionString, loaded.channel);
    if (!item)
        throw AppcastEditorError::itemNotFound(version, shortVersionString);
    removeNode(item);
    return xml::serializePretty(loaded.document.get());
}

std::string AppcastEditor::deleteItem(std::size_t index, Parsed feed) const {
    Parsed::Document& state = *feed.document_;
    removeNode(state.elements.at(index));
    return xml::serializePretty(state.document.get());
}

} // namespace tarvo
