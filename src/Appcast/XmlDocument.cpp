#include "Appcast/XmlDocument.hpp"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <limits>

namespace tarvo::xml {
namespace {

const char* chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

void ignoreErrors(void*, xmlErrorPtr) {}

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

} // namespace

XmlDocument parse(std::string_view bytes) {
    // libxml2 takes the length as an int.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw XmlParseError("The document is larger than 2 GiB");
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    // Errors are reported through the exception only, never printed.
    xmlSetStructuredErrorFunc(nullptr, ignoreErrors);
    std::unique_ptr<xmlParserCtxt, ParserContextFree> context(xmlNewParserCtxt());
    if (!context)
        throw XmlParseError("The XML parser could not be started");
    // No XML_PARSE_NOENT (entities stay references), no DTD loading, no network. Blank text is
    // kept: between inline elements it is content (dropLayoutBlanks removes only indentation).
    XmlDocument doc(xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                      nullptr, XML_PARSE_NONET));
    if (!doc || !context->wellFormed) {
        const xmlError* error = xmlCtxtGetLastError(context.get());
        std::string message =
            error && error->message ? error->message : "The document is not well-formed XML";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        if (error)
            message = "Line " + std::to_string(error->line) + ": " + message;
        throw XmlParseError(message);
    }
    if (declaresEntities(doc.get()) || holdsEntityReference(doc->children))
        throw XmlParseError("The document declares or uses entities, which are not accepted");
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
    return node && node->type == XML_ELEMENT_NODE && qualifiedName(node) == qualified;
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
