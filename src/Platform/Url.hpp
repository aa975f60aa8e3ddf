#pragma once

// URL values: parsed once, kept as the exact text they were made from, with their components
// and the path and query building that requests, download links and file references need.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

/// One name=value pair of a query. `value` is absent for an item written without "=".
struct QueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const QueryItem&) const = default;
};

/// A URL or relative URL reference (RFC 3986). The value keeps the text it was parsed from:
/// text() gives it back byte for byte and two values are equal exactly when their texts are.
/// Component accessors decode percent-escapes unless their name says "percentEncoded".
class Url {
public:
    /// Parses an absolute URL of any scheme ("https://h/p", "tarvo:///x?y", "s3://b/k",
    /// "mailto:a@b") or a relative reference ("a/b", "//h/p"). Absent for the empty text, for
    /// characters that a URL cannot hold (spaces, controls, non-ASCII), malformed escapes, a bad
    /// scheme, host or port.
    static std::optional<Url> parse(std::string_view text);

    /// Parses text written in the source. Text that does not parse is a programming error:
    /// throws std::logic_error.
    static Url constant(std::string_view text);

    /// A "file://" URL for a file-system path; a relative path is taken from the current
    /// directory. Characters outside the URL path set are percent-encoded; a directory gets a
    /// trailing "/".
    static Url fromFilePath(std::string_view path, bool isDirectory = false);

    const std::string& text() const { return text_; }

    /// Lower case; absent for a relative reference.
    std::optional<std::string> scheme() const;
    /// Absent when the URL has no authority or an empty host ("file:///x"). IPv6 addresses
    /// come without their brackets.
    std::optional<std::string> host() const;
    /// The host as written in the text (brackets of an IPv6 address kept).
    std::optional<std::string> percentEncodedHost() const;
    /// Only a port written in the text; no scheme default.
    std::optional<int> port() const;

    std::string path() const;
    std::string percentEncodedPath() const;
    /// The text after "?" up to "#", still percent-encoded; absent when there is no "?".
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;
    /// The query split at "&" and the first "=" of each item, decoded ("+" stays "+").
    std::vector<QueryItem> queryItems() const;

    /// The last segment of the decoded path, trailing slashes ignored; "/" for the root path.
    std::string lastPathComponent() const;
    /// The text after the last "." of lastPathComponent(), or "" without one. The query never
    /// counts: "a.dmg?x=y.zip" has the extension "dmg".
    std::string pathExtension() const;

    bool isFileUrl() const;
    /// The decoded path of a file URL (host empty or "localhost"), without a trailing slash.
    /// Absent for other URLs and for a path that decodes to a NUL byte.
    std::optional<std::string> filePath() const;

    /// Joins `component` (plain text, may hold "/") to the path with exactly one "/" between
    /// them, whether or not the path ends or the component begins with one. Inner slashes stay
    /// and separate segments; every other character outside the path set, "%" included, is
    /// percent-encoded. A trailing "/" of the component is kept. Query and fragment are kept.
    Url appendingPathComponent(std::string_view component) const;

    /// Adds the items to the query in order, names and values encoded with
    /// percentEncodeUnreserved. No items: the URL is unchanged (no "?" is added).
    Url appendingQueryItems(const std::vector<QueryItem>& items) const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool present = false;
    };

    Url() = default;
    std::string_view view(const Span& span) const;
    Url withPathAndQuery(std::string_view encodedPath, std::optional<std::string_view> query) const;

    std::string text_;
    Span scheme_;
    Span authority_;
    Span host_;
    Span path_;
    Span query_;
    Span fragment_;
    std::optional<std::string> decodedHost_;
    std::optional<int> port_;
};

/// Encodes every byte except the RFC 3986 unreserved characters (letters, digits, "-", ".",
/// "_", "~") as "%" and two upper-case hex digits: for one path segment or one query value.
std::string percentEncodeUnreserved(std::string_view text);

/// As percentEncodeUnreserved, but "/" stays: for a file-system path carried as one value.
std::string percentEncodeKeepingSlash(std::string_view text);

/// Decodes "%HH" escapes; absent when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

/// `text` as an absolute http or https URL with a host; absent for anything else (another
/// scheme, a relative reference, no host, text that does not parse).
std::optional<Url> webAddress(std::string_view text);

} // namespace tarvo
