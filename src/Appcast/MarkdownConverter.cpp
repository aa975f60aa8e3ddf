/*
 * Renders Markdown notes to HTML with cmark-gfm. The text is parsed into a tree with GitHub's
 * extensions attached, code blocks that contain blank lines are swapped for ready-made HTML
 * blocks, and the tree is then rendered. The swap has to happen between parsing and rendering,
 * since it edits the tree.
 */
#include "Appcast/MarkdownConverter.hpp"

#include "Platform/Error.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo {
namespace {

struct ParserFree {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeFree {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

// Without this option the renderer drops raw HTML, which would lose notes that are already HTML as
// well as the replacement blocks built below.
constexpr int options = CMARK_OPT_UNSAFE;

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool isBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

/// A code block as HTML with no blank line in it: a blank line would end the HTML block when
/// the output is converted again (as notes read back from a feed are), splitting the block.
/// The newline after a blank line is written as a character reference, which shows the same.
std::optional<std::string> codeBlockWithoutBlankLines(cmark_node* node) {
    const std::string_view literal = cmark_node_get_literal(node) ? cmark_node_get_literal(node) : "";
    std::string body;
    bool hadBlank = false;
    // Goes line by line: "a\n\nb\n" becomes "a\n&#10;b\n", with only the newline after the empty
    // line replaced. A last line without a newline ends at the literal's size and gets none added.
    for (std::size_t start = 0; start < literal.size();) {
        const auto end = std::min(literal.find('\n', start), literal.size());
        const auto line = literal.substr(start, end - start);
        body += escaped(line);
        if (end < literal.size()) {
            const bool blank = isBlank(line);
            hadBlank = hadBlank || blank;
            body += blank ? "&#10;" : "\n";
        }
        start = end + 1;
    }
    // Nothing to repair, so the block stays in the tree for the normal renderer.
    if (!hadBlank)
        return std::nullopt;
    std::string html = "<pre><code";
    const std::string_view info = cmark_node_get_fence_info(node) ? cmark_node_get_fence_info(node) : "";
    // Only the first word of the fence info names the language: "swift numbered" gives the class
    // "language-swift", and an empty info gives no class.
    if (const auto word = info.substr(0, info.find_first_of(" \t")); !word.empty())
        html += " class=\"language-" + escaped(word) + "\"";
    return html + ">" + body + "</code></pre>\n";
}

// Collects the blocks first and replaces them afterwards, because freeing a node during the walk
// would leave the iterator on freed memory.
void replaceCodeBlocksWithBlankLines(cmark_node* document) {
    std::vector<cmark_node*> blocks;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;)
        if (event == CMARK_EVENT_ENTER &&
            cmark_node_get_type(cmark_iter_get_node(iter)) == CMARK_NODE_CODE_BLOCK)
            blocks.push_back(cmark_iter_get_node(iter));
    cmark_iter_free(iter);
    for (cmark_node* block : blocks) {
        if (auto html = codeBlockWithoutBlankLines(block)) {
            cmark_node* replacement = cmark_node_new(CMARK_NODE_HTML_BLOCK);
            cmark_node_set_literal(replacement, html->c_str());
            // Replacing only unlinks the old block, so it still has to be freed.
            cmark_node_replace(block, replacement);
            cmark_node_free(block);
        }
    }
}

} // namespace

std::string MarkdownConverter::html(std::string_view markdown) const {
    // Runs once per process and must precede the lookups below: an extension that is not
    // registered is not found, and its syntax would be skipped without an error.
    static const bool registered = (cmark_gfm_core_extensions_ensure_registered(), true);
    (void)registered;
    std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(options));
    if (!parser)
        throw Error("The Markdown converter could not be started");
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));
    replaceCodeBlocksWithBlankLines(document.get());
    // The extension list belongs to the parser, so the parser must still be alive here. The
    // renderer's buffer belongs to the caller and is freed after the copy.
    char* rendered =
        cmark_render_html(document.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
    std::string html = rendered ? rendered : "";
    std::free(rendered);
    return html;
}

} // namespace tarvo
