#pragma once

// Interim stand-in for the platform's URL value, holding only what the data model uses. It is
// replaced by Platform/Url.hpp once that is available; keep its use to these members.

#include "Platform/Json.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

class Url {
public:
    Url() = default;

    /// An absolute URL text; nothing for text that does not parse.
    static std::optional<Url> parse(std::string_view text);
    static Url fromFilePath(const std::filesystem::path &path);

    /// The text the URL was made from.
    const std::string &text() const { return text_; }
    /// The host in its percent-encoded form; nothing when the URL has none.
    std::optional<std::string> host() const;
    /// The percent-decoded path of a file URL.
    std::filesystem::path filePath() const;
    /// The text after the last "." of the last path component, or "".
    std::string pathExtension() const;
    /// The path appended with exactly one "/" between, characters a path cannot hold
    /// percent-encoded; "/" inside `path` separates components.
    Url appendingPath(std::string_view path) const;

    friend bool operator==(const Url &, const Url &) = default;

private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

namespace json {
template <> struct Coding<Url> {
    static Json encode(const Url &value) { return value.text(); }
    static Url decode(const Json &value);
};
} // namespace json

} // namespace tarvo
