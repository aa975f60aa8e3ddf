/*
 * Builds one fully filled appcast item for tests and turns parsed feed XML into plain strings that
 * a test can compare. Taking the channel's children from the feed before and after an edit, and
 * comparing the two lists, shows whether the edit touched anything beyond the items of one
 * version. Nodes handed to the helpers stay owned by their document, so it must outlive the call.
 */
#pragma once

#include "Appcast/AppcastItem.hpp"
#include "Appcast/XmlDocument.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace tarvo::test {

inline AppcastItem sampleItem(std::int64_t version = 42, const std::string& shortVersion = "1.2") {
    // Only the two version arguments vary between items. The defaults give the title "1.2 (42)"
    // and an archive named Example-1.2.zip.
    return AppcastItem{.title = shortVersion + " (" + std::to_string(version) + ")",
                       .pubDate = std::chrono::sys_days{std::chrono::year{2026} / 12 / 21} +
                                  std::chrono::hours{13} + std::chrono::minutes{5},
                       .releaseNotes = "## Changes\n\n- Faster **sync**\n",
                       .enclosureURL =
                           Url::constant("https://downloads.example.com/Example-" + shortVersion + ".zip"),
                       .enclosureLength = 5123456,
                       .version = version,
                       .shortVersionString = shortVersion,
                       .minimumSystemVersion = "13.0",
                       .edSignature = "c2lnbmF0dXJl",
                       .channel = std::nullopt,
                       .isPhasedRollout = false,
                       .isCritical = false,
                       .isPublished = true};
}

/// The qualified names of an element's child elements, in order.
inline std::vector<std::string> childNames(const xmlNode* parent) {
    std::vector<std::string> names;
    for (const xmlNode* child = parent->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            names.push_back(xml::qualifiedName(child));
    return names;
}

inline std::string dump(xmlDoc* doc, xmlNode* node) {
    // The content pointer belongs to the buffer, so the text is copied into the string before the
    // buffer is freed.
    xmlBuffer* buffer = xmlBufferCreate();
    xmlNodeDump(buffer, doc, node, 0, 1);
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
    xmlBufferFree(buffer);
    return text;
}

/// Every child of the channel but the items of build number `except`, as XML text. The
/// indentation of the channel and of its items is left out: the editor lays those out afresh.
inline std::vector<std::string> channelChildrenExcept(const std::string& feed,
                                                      const std::string& exceptVersion) {
    auto doc = xml::parse(feed);
    xmlNode* channel = xml::firstDescendant(xmlDocGetRootElement(doc.get()), "channel");
    std::vector<std::string> kept;
    for (xmlNode* child = channel->children; child; child = child->next) {
        // An item without a version element can't match and is therefore kept.
        const xmlNode* version = xml::firstChild(child, "sparkle:version");
        if ((xml::isElementNamed(child, "item") && version && xml::text(version) == exceptVersion) ||
            xmlIsBlankNode(child))
            continue;
        // This alters only the local parse, so two items that differ just in indentation dump to
        // the same text.
        if (xml::isElementNamed(child, "item"))
            xml::dropLayoutBlanks(child);
        kept.push_back(dump(doc.get(), child));
    }
    return kept;
}

} // namespace tarvo::test
