/*
 * Turns AppcastItem records into the feed's XML nodes and back. On the way out, strings from the
 * record or the settings are checked for characters XML cannot carry before they enter the tree,
 * and the notes go in as CDATA. On the way back, children and attributes are found by their
 * written names, and a missing or unreadable required part yields no record. The two directions
 * have to change together, because the reader undoes how the writer encodes channel, published
 * state and download URL.
 */
#include "Appcast/AppcastFeed.hpp"

#include "Appcast/AppcastEditorError.hpp"
#include "Models/BundleInfo.hpp"
#include "Platform/Dates.hpp"
#include "Platform/Utf8.hpp"

#include <chrono>
#include <memory>

namespace tarvo::appcast {
namespace {

// Both overloads only cast, so the pointer borrows the caller's buffer. A temporary string works
// as long as libxml2 copies it within the same statement.
const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* x(const std::string& text) { return x(text.c_str()); }

/// `text` as it may go into the feed: text that XML cannot carry (a control character, a
/// noncharacter, bytes that are not UTF-8) would make the whole feed unreadable.
const xmlChar* carried(const std::string& text, const char* what) {
    if (!utf8::isXmlText(text))
        throw AppcastEditorError::invalidStructure(std::string("the ") + what +
                                                   " holds characters that XML cannot carry");
    return x(text);
}

/// Adds `<name>text</name>` (text escaped on output) to `parent`.
xmlNode* appendTextElement(xmlNode* parent, xmlNs* ns, const char* name, const std::string& text) {
    // xmlNewTextChild takes the text literally, so an app name like "A & B" needs no escaping
    // first; xmlNewChild would read the ampersand as the start of an entity. A null `ns` inherits
    // the parent's namespace, which is none for the parents used here.
    return xmlNewTextChild(parent, ns, x(name), carried(text, name));
}

/// Adds `html` to `parent` as CDATA: a "]]>" in it would end the section early, so the text
/// is split there into sections that read back as the same text.
void appendCData(xmlDoc* document, xmlNode* parent, const std::string& html) {
    carried(html, "release notes");
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = html.find("]]>", start);
        // The section keeps the two brackets and the ">" opens the next one. For "a]]>b" the match
        // is at 1, so the first section is "a]]" (length 3) and the second starts at 3 with ">b"
        // (length 2). Empty notes give one empty section.
        const std::size_t length = (end == std::string::npos ? html.size() : end + 2) - start;
        xmlAddChild(parent, xmlNewCDataBlock(document, x(html.c_str() + start), static_cast<int>(length)));
        if (end == std::string::npos)
            return;
        start = end + 2;
    }
}

/// The namespace bound to "sparkle" where the item goes; declared on the root when the feed
/// lacks it, so that what is written stays well-formed.
xmlNs* sparkleNs(xmlDoc* document) {
    xmlNode* root = xmlDocGetRootElement(document);
    // Matched by prefix, whatever URI it is bound to, as the reader compares written prefixes too.
    // The namespace belongs to the root, so an item that uses it must stay with this document.
    if (xmlNs* found = xmlSearchNs(document, root, x("sparkle")))
        return found;
    return xmlNewNs(root, x(sparkleNamespace), x("sparkle"));
}

// Adds the current Unix time as "v", so the URL changes between writes made in different seconds.
// parseItemElement cuts the query off again.
std::string withCacheBuster(const Url& url) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return url.appendingQueryItems({{"v", std::to_string(seconds)}}).text();
}

// An empty element gives "", an absent one gives nothing; callers rely on the difference to tell a
// missing field.
std::optional<std::string> childText(const xmlNode* item, const char* name) {
    if (const xmlNode* child = xml::firstChild(item, name))
        return xml::text(child);
    return std::nullopt;
}

} // namespace

// The returned channel points into the tree that the returned document holds, so it must not be
// used after the document is freed.
NewFeed createNewDocument(const FeedSettings& settings) {
    XmlDocument document(xmlNewDoc(x("1.0")));
    // Has to be a libxml2 allocation, because freeing the document also frees this string.
    document->encoding = xmlStrdup(x("utf-8"));
    xmlNode* rss = xmlNewDocNode(document.get(), nullptr, x("rss"), nullptr);
    xmlDocSetRootElement(document.get(), rss);
    xmlNewProp(rss, x("version"), x("2.0"));
    xmlNewNs(rss, x(sparkleNamespace), x("sparkle"));
    xmlNewNs(rss, x(dublinCoreNamespace), x("dc"));
    xmlNode* channel = xmlNewChild(rss, nullptr, x("channel"), nullptr);
    appendTextElement(channel, nullptr, "title", settings.appName);
    appendTextElement(channel, nullptr, "link", settings.baseURL.text());
    appendTextElement(channel, nullptr, "description", "Updates for " + settings.appName);
    appendTextElement(channel, nullptr, "language", "en");
    return {std::move(document), channel};
}

// The caller receives a detached element and must link it into the tree or free it. A refused
// field throws before anything is handed over.
xmlNode* createItemElement(xmlDoc* document, const AppcastItem& item, const FeedSettings& settings,
                           AppcastEditor::ReleaseNotes notes) {
    xmlNs* sparkle = sparkleNs(document);
    // Not yet in the tree: freed here when a field is refused half-way.
    std::unique_ptr<xmlNode, decltype(&xmlFreeNode)> owned(
        xmlNewDocNode(document, nullptr, x("item"), nullptr), &xmlFreeNode);
    xmlNode* element = owned.get();
    appendTextElement(element, nullptr, "title", item.title);
    appendTextElement(element, nullptr, "pubDate", appcastDateString(item.pubDate));
    appendTextElement(element, nullptr, "link", settings.baseURL.text());

    // The converter is dereferenced only for Markdown notes; with notes that are already HTML,
    // `settings.converter` may be null.
    const std::string html = notes == AppcastEditor::ReleaseNotes::markdown
                                 ? settings.converter->html(item.releaseNotes)
                                 : item.releaseNotes;
    xmlNode* description = xmlNewChild(element, nullptr, x("description"), nullptr);
    appendCData(document, description, html);

    appendTextElement(element, sparkle, "version", std::to_string(item.version));
    appendTextElement(element, sparkle, "shortVersionString", item.shortVersionString);
    appendTextElement(element, sparkle, "minimumSystemVersion", item.minimumSystemVersion);
    // An unpublished item occupies "sparkle:channel" with the unreleased marker, so its real
    // channel is kept aside: "beta" is written as "unreleased" plus a "tarvoChannel" of "beta".
    // Once published, "beta" moves to "sparkle:channel", and an item without a channel gets
    // neither element.
    if (!item.isPublished) {
        appendTextElement(element, sparkle, "channel", unreleasedChannel);
        if (item.channel)
            appendTextElement(element, nullptr, "tarvoChannel", *item.channel);
    } else if (item.channel) {
        appendTextElement(element, sparkle, "channel", *item.channel);
    }
    if (item.isCritical)
        xmlNewChild(element, sparkle, x("criticalUpdate"), nullptr);
    // Reading tests only that the element is there, so a different interval in a stored feed
    // becomes a plain true and is written back as this value.
    if (item.isPhasedRollout)
        appendTextElement(element, sparkle, "phasedRolloutInterval", "86400");

    // Written as an absolute URL: a relative one could not be found by an updater, and its query
    // would not read back where it was written.
    if (!item.enclosureURL.scheme())
        throw AppcastEditorError::invalidStructure("the enclosure URL \"" + item.enclosureURL.text() +
                                                   "\" is not an absolute URL");
    xmlNode* enclosure = xmlNewChild(element, nullptr, x("enclosure"), nullptr);
    // `carried` returns a pointer into a string that may be a temporary, so the check and the copy
    // made by xmlNewProp must stay in one statement.
    xmlNewProp(
        enclosure, x("url"),
        carried(settings.shouldUseCacheBuster ? withCacheBuster(item.enclosureURL) : item.enclosureURL.text(),
                "enclosure URL"));
    xmlNewProp(enclosure, x("length"), x(std::to_string(item.enclosureLength)));
    xmlNewProp(enclosure, x("type"), x("application/octet-stream"));
    xmlNewNsProp(enclosure, sparkle, x("edSignature"), carried(item.edSignature, "signature"));
    // Nothing after this can throw, so ownership passes to the caller only for a complete item.
    return owned.release();
}

std::optional<std::int64_t> itemVersion(const xmlNode* item) {
    const auto text = childText(item, "sparkle:version");
    return text ? parseBuildNumber(*text) : std::nullopt;
}

// Missing notes read as empty ones, so they do not make an item unreadable.
std::string parseReleaseNotes(const xmlNode* item) { return childText(item, "description").value_or(""); }

std::optional<AppcastItem> parseItemElement(const xmlNode* element) {
    const auto title = childText(element, "title");
    const auto date = childText(element, "pubDate");
    const auto pubDate = date ? parseAppcastDate(*date) : std::nullopt;
    const auto version = itemVersion(element);
    const auto shortVersion = childText(element, "sparkle:shortVersionString");
    const xmlNode* enclosure = xml::firstChild(element, "enclosure");
    // Description, minimum system version, channel and the two flags may be missing; they have
    // fallbacks below.
    if (!title || !pubDate || !version || !shortVersion || !enclosure)
        return std::nullopt;

    const auto urlText = xml::attribute(enclosure, "url");
    const auto lengthText = xml::attribute(enclosure, "length");
    const auto signature = xml::attribute(enclosure, "sparkle:edSignature");
    if (!urlText || !lengthText || !signature)
        return std::nullopt;
    // Everything from the first "?" on goes: the cache buster, and any other query with it.
    const auto url = Url::parse(urlText->substr(0, urlText->find('?')));
    const auto length = parseBuildNumber(*lengthText);
    if (!url || !length)
        return std::nullopt;

    AppcastItem item{.title = *title,
                     .pubDate = *pubDate,
                     .releaseNotes = parseReleaseNotes(element),
                     .enclosureURL = *url,
                     .enclosureLength = *length,
                     .version = *version,
                     .shortVersionString = *shortVersion,
                     .edSignature = *signature};
    item.minimumSystemVersion =
        childText(element, "sparkle:minimumSystemVersion").value_or(defaultMinimumSystemVersion);
    item.isCritical = xml::firstChild(element, "sparkle:criticalUpdate") != nullptr;
    item.isPhasedRollout = xml::firstChild(element, "sparkle:phasedRolloutInterval") != nullptr;

    // Published unless the channel says otherwise, so items from feeds without channels count as
    // published.
    item.isPublished = true;
    if (const auto channel = childText(element, "sparkle:channel")) {
        // Reverses the writer's detour: "unreleased" with a "tarvoChannel" of "beta" becomes an
        // unpublished item in "beta", and without that element an unpublished item in the default
        // channel.
        if (*channel == unreleasedChannel) {
            item.isPublished = false;
            item.channel = childText(element, "tarvoChannel");
        } else {
            item.channel = *channel;
        }
    }
    return item;
}

} // namespace tarvo::appcast
