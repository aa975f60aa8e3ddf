#pragma once

#include "Appcast/AppcastItem.hpp"
#include "Appcast/MarkdownConverter.hpp"
#include "Platform/Url.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

/// Edits a self-hosted app's appcast: every operation takes the feed's current bytes and
/// returns the whole new feed text or the items read. A new feed is pretty-printed; a stored
/// one keeps its own layout where the edit does not touch it (re-indenting a large feed laid
/// out more tightly would make it grow), and a new item is indented as the feed's first item
/// is, or as a new feed would be. Made for one operation.
/// Throws XmlParseError for bytes that are not XML ("The appcast <URL> cannot be read: <what is
/// wrong>.") and AppcastEditorError as each operation says.
class AppcastEditor {
public:
    /// How an upsert writes the item's release notes.
    enum class ReleaseNotes {
        /// Notes the user typed, in Markdown: converted to HTML.
        markdown,
        /// Notes as read from this feed, unchanged: the "description" of the stored item with the
        /// same build number and version string is kept as it stands when it reads as the notes
        /// (feeds of other tools hold indented HTML, which Markdown would turn into a code
        /// block); otherwise the notes are written as they are, without conversion.
        asStored,
    };

    /// A feed parsed once, for reading its items and then making one edit of it.
    class Parsed {
    public:
        Parsed(Parsed&&) noexcept;
        Parsed& operator=(Parsed&&) noexcept;
        ~Parsed();

        /// The readable items in document order, as parseItems gives them.
        const std::vector<AppcastItem>& items() const { return items_; }

    private:
        friend class AppcastEditor;
        struct Document;
        Parsed();

        std::unique_ptr<Document> document_;
        std::vector<AppcastItem> items_;
    };

    /// `feedURL`, where the feed is read from, names it in the text of an XmlParseError.
    AppcastEditor(std::string appName, Url baseURL, bool shouldUseCacheBuster,
                  std::optional<Url> feedURL = std::nullopt);

    const std::string& appName() const { return appName_; }
    const Url& baseURL() const { return baseURL_; }
    bool shouldUseCacheBuster() const { return shouldUseCacheBuster_; }

    /// The feed with `item` in place of every item of the same build number, inserted before
    /// the first remaining item. No bytes: a new feed holding the one item.
    std::string upsertItem(const AppcastItem& item, const std::optional<std::string_view>& feed,
                           ReleaseNotes notes = ReleaseNotes::markdown) const;
    /// The readable items in document order; unreadable ones are left out.
    std::vector<AppcastItem> parseItems(std::string_view feed) const;
    /// The feed without the first item with both that build number and that version string;
    /// AppcastEditorError::itemNotFound when there is none.
    std::string deleteItem(std::int64_t version, const std::string& shortVersionString,
                           std::string_view feed) const;

    /// The feed parsed, with its items read; no bytes: a new feed without items.
    Parsed parse(const std::optional<std::string_view>& feed) const;
    /// upsertItem on a feed parsed before.
    std::string upsertItem(const AppcastItem& item, Parsed feed,
                           ReleaseNotes notes = ReleaseNotes::markdown) const;
    /// The feed without the element of its item `items()[index]`.
    std::string deleteItem(std::size_t index, Parsed feed) const;

private:
    std::string appName_;
    Url baseURL_;
    bool shouldUseCacheBuster_;
    std::optional<Url> feedURL_;
    MarkdownConverter converter_;
};

} // namespace tarvo
