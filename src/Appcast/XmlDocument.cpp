#include "Appcast/XmlDocument.hpp"

#include "Appcast/XmlScreening.hpp"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cctype>
#include <limits>

namespace tarvo::xml {
namespace {

const char* chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

void ignoreErrors(void*, xmlErrorPtr) {}

/// The first error of a parse: the parser goes on after it and reports what follows from it,
/// which says less ("Premature end of data" after a mismatched end tag).
struct FirstError {
    bool seen = false;
    int code = 0;
    int line = 0;
    std::string message;
};

void recordFirstError(void* context, xmlErrorPtr error) {
    auto& first = *static_cast<FirstError*>(context);
    if (first.seen || !error)
        return;
    first = {true, error->code, error->line, error->message ? error->message : ""};
}

/// Errors are reported through the exception only, never printed: while it lives, the parser's
/// errors on this thread (libxml2 keeps the handler per thread) are recorded, not printed.
class ErrorRecording {
public:
    ErrorRecording() { xmlSetStructuredErrorFunc(&first, recordFirstError); }
    ~ErrorRecording() { xmlSetStructuredErrorFunc(nullptr, ignoreErrors); }
    ErrorRecording(const ErrorRecording&) = delete;
    ErrorRecording& operator=(const ErrorRecording&) = delete;

    FirstError first;
};

struct ParserContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

std::string prefixed(const xmlNs* ns, const xmlChar* name) {
    std::string result;
    if (ns && ns->prefix) {
        result = chars(ns->prefix);
        result += ':';
    }
    result += chars(name);
    return result;
}

void appendText(const xmlNode* node, std::string& out) {
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content)
                out += chars(child->content);
        } else if (child->type == XML_ELEMENT_NODE) {
            appendText(child, out);
        }
    }
}

/// An entity reference left in the tree stands for text the feed does not hold: reading past it
/// would silently lose that text.
bool holdsEntityReference(const xmlNode* node) {
    for (; node; node = node->next) {
        if (node->type == XML_ENTITY_REF_NODE)
            return true;
        if (node->type == XML_ELEMENT_NODE) {
            for (const xmlAttr* attr = node->properties; attr; attr = attr->next)
                if (holdsEntityReference(attr->children))
                    return true;
            if (holdsEntityReference(node->children))
                return true;
        }
    }
    return false;
}

bool declaresEntities(const xmlDoc* doc) {
    for (const xmlDtd* dtd : {doc->intSubset, doc->extSubset})
        if (dtd)
            for (const xmlNode* child = dtd->children; child; child = child->next)
                if (child->type == XML_ENTITY_DECL)
                    return true;
    return false;
}

/// What is wrong with the document, for someone who keeps a feed rather than a parser: the
/// parser's own words for the failures a feed meets, its message for the rest.
std::string reasonFor(const FirstError& error) {
    std::string message = error.message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    switch (error.code) {
    case XML_ERR_DOCUMENT_EMPTY:
    case XML_ERR_DOCUMENT_START:
        return "it is not XML: it does not begin with an element";
    case XML_ERR_DOCUMENT_END:
        return "it goes on after the end of its root element";
    case XML_ERR_TAG_NAME_MISMATCH:
        return "an element is closed by the end tag of another";
    case XML_ERR_TAG_NOT_FINISHED:
        return "it ends before all of its elements are closed";
    case XML_ERR_INVALID_CHAR:
        return "it holds a character that XML does not allow";
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
        return "it refers to an entity that it does not declare";
    case XML_ERR_ENTITY_LOOP:
        return "its entities expand too far or refer to each other in a loop, which is refused";
    case XML_ERR_INTERNAL_ERROR:
        if (message.starts_with("Excessive depth"))
            return "its elements are nested more than " + std::to_string(xmlParserMaxDepth) +
                   " levels deep, which is refused";
        break;
    default:
        break;
    }
    return message.empty() ? "it is not well-formed XML" : message;
}

/// Whether the bytes begin as a web page does: a login page or an error page served where a
/// feed was expected is told as what it is, not by the first rule of XML it breaks.
bool looksLikeHtml(std::string_view bytes) {
    const auto start = bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return false;
    std::string head(bytes.substr(start, 16));
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head.starts_with("<!doctype html") || head.starts_with("<html");
}

constexpr const char* htmlReason = "it is a web page (HTML), not a feed";

} // namespace

XmlDocument parse(std::string_view bytes) {
    // libxml2 takes the length as an int.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw XmlParseError("it is larger than 2 GiB");
    if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw XmlParseError("it is empty");
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    // libxml2's own cost is not linear in every part of a document, nor is its tree small: what
    // it is given has passed a linear count first.
    const std::size_t readable = screen(bytes);
    ErrorRecording errors;
    std::unique_ptr<xmlParserCtxt, ParserContextFree> context(xmlNewParserCtxt());
    if (!context)
        throw XmlParseError("the XML parser could not be started");
    // No XML_PARSE_NOENT (entities stay references), no DTD loading, no network. Blank text is
    // kept: between inline elements it is content (dropLayoutBlanks removes only indentation).
    XmlDocument doc(xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(readable), nullptr,
                                      nullptr, XML_PARSE_NONET));
    if (!doc || !context->wellFormed) {
        if (looksLikeHtml(bytes))
            throw XmlParseError(htmlReason);
        std::string message = reasonFor(errors.first);
        if (errors.first.line > 0)
            message += " (line " + std::to_string(errors.first.line) + ")";
        throw XmlParseError(message);
    }
    if (const xmlNode* root = xmlDocGetRootElement(doc.get());
        root && xmlStrcasecmp(root->name, reinterpret_cast<const xmlChar*>("html")) == 0)
        throw XmlParseError(htmlReason);
    // Without a document type every entity but the predefined five is a well-formedness error,
    // so only a document with one can hold references.
    const bool typed = doc->intSubset || doc->extSubset;
    if (typed && (declaresEntities(doc.get()) || holdsEntityReference(doc->children)))
        throw XmlParseError("it declares or uses entities, which are not accepted");
    return doc;
}

void dropLayoutBlanks(xmlNode* element) {
    for (xmlNode* child = element->children; child;) {
        xmlNode* next = child->next;
        if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        child = next;
    }
}

namespace {

std::string dump(xmlDoc* doc, int format) {
    // A document declared in another encoding is written back as UTF-8, which is what the
    // callers store; the declaration is changed with it so that it stays true.
    if (doc->encoding && xmlStrcasecmp(doc->encoding, reinterpret_cast<const xmlChar*>("utf-8")) != 0 &&
        xmlStrcasecmp(doc->encoding, reinterpret_cast<const xmlChar*>("utf8")) != 0) {
        xmlFree(const_cast<xmlChar*>(doc->encoding));
        doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("utf-8"));
    }
    xmlChar* memory = nullptr;
    int size = 0;
    xmlDocDumpFormatMemory(doc, &memory, &size, format);
    if (!memory)
        throw Error("The XML document could not be written");
    std::string text(chars(memory), static_cast<std::size_t>(size));
    xmlFree(memory);
    return text;
}

} // namespace

std::string serializePretty(xmlDoc* doc) { return dump(doc, 1); }

std::string serialize(xmlDoc* doc) { return dump(doc, 0); }

std::string qualifiedName(const xmlNode* node) { return prefixed(node->ns, node->name); }

bool isElementNamed(const xmlNode* node, std::string_view qualified) {
    if (!node || node->type != XML_ELEMENT_NODE)
        return false;
    // Compared in place: a feed's items ask this of every child many times over.
    const std::string_view name = chars(node->name);
    if (!node->ns || !node->ns->prefix)
        return qualified == name;
    const std::string_view prefix = chars(node->ns->prefix);
    return qualified.size() == prefix.size() + 1 + name.size() && qualified.starts_with(prefix) &&
           qualified[prefix.size()] == ':' && qualified.ends_with(name);
}

xmlNode* firstChild(const xmlNode* parent, std::string_view qualified) {
    for (xmlNode* child = parent->children; child; child = child->next)
        if (isElementNamed(child, qualified))
            return child;
    return nullptr;
}

xmlNode* firstDescendant(xmlNode* root, std::string_view qualified) {
    for (xmlNode* node = root; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (isElementNamed(node, qualified))
            return node;
        if (xmlNode* found = firstDescendant(node->children, qualified))
            return found;
    }
    return nullptr;
}

std::string text(const xmlNode* node) {
    std::string out;
    appendText(node, out);
    return out;
}

std::optional<std::string> attribute(const xmlNode* node, std::string_view qualified) {
    for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
        if (prefixed(attr->ns, attr->name) != qualified)
            continue;
        std::string value;
        for (const xmlNode* child = attr->children; child; child = child->next)
            if (child->type == XML_TEXT_NODE && child->content)
                value += chars(child->content);
        return value;
    }
    return std::nullopt;
}

} // namespace tarvo::xml
