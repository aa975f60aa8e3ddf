#pragma once

// The feed's XML form: Sparkle's RSS 2.0 appcast as the editor writes and reads it.

#include "Appcast/AppcastEditor.hpp"
#include "Appcast/AppcastItem.hpp"
#include "Appcast/MarkdownConverter.hpp"
#include "Appcast/XmlDocument.hpp"

#include <optional>
#include <string>

namespace tarvo::appcast {

inline constexpr const char* sparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";
inline constexpr const char* dublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
/// The channel that holds releases that are not published yet.
inline constexpr const char* unreleasedChannel = "unreleased";
/// What an item without "sparkle:minimumSystemVersion" reads as.
inline constexpr const char* defaultMinimumSystemVersion = "10.13";

/// What the building blocks take from the editor.
struct FeedSettings {
    std::string appName;
    const Url& baseURL;
    bool shouldUseCacheBuster = false;
    const MarkdownConverter* converter = nullptr;
};

struct NewFeed {
    XmlDocument document;
    xmlNode* channel;
};

/// A new feed: declaration, "rss" with the sparkle and dc prefixes, and a "channel" with
/// title, link, description and language.
NewFeed createNewDocument(const FeedSettings& settings);

/// A detached "item" element for the record, in the document whose root declares (or is given)
/// the sparkle prefix. Its "description" holds the notes converted from Markdown, or the notes
/// unchanged when they are already the feed's.
xmlNode* createItemElement(xmlDoc* document, const AppcastItem& item, const FeedSettings& settings,
                           AppcastEditor::ReleaseNotes notes = AppcastEditor::ReleaseNotes::markdown);

/// The record of an "item" element, or nothing when a required part is missing or unreadable.
std::optional<AppcastItem> parseItemElement(const xmlNode* item);

/// The text of the item's first "description", or "".
std::string parseReleaseNotes(const xmlNode* item);

/// The integer of the item's first "sparkle:version", or nothing.
std::optional<std::int64_t> itemVersion(const xmlNode* item);

} // namespace tarvo::appcast
