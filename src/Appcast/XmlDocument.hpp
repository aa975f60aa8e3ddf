#pragma once

// A libxml2 document owned by RAII, parsed without network access, DTD loading or entity
// expansion, and the few node helpers the feed needs. Names are compared as the qualified
// text "prefix:name", never through the namespace URI bound to the prefix.

#include "Platform/Error.hpp"

#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

/// Bytes that are not well-formed XML, or that this program does not read; what() says what is
/// wrong with them in a user's words ("it is empty", "… (line 3)"), to follow "<the document> cannot
/// be read: ".
class XmlParseError : public Error {
public:
    using Error::Error;
};

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

namespace xml {

/// Parses the bytes, in whatever encoding they declare, keeping all text, blank text between
/// elements included. Throws XmlParseError, also for a document that declares entities or
/// refers to one other than the predefined five (its text would be lost), and for one over 2 GiB.
XmlDocument parse(std::string_view bytes);

/// Removes the element's direct children that are blank text: the indentation of elements that
/// hold only elements, so that the output can be indented afresh there. Blank text deeper down
/// is left alone, where it may separate inline elements ("<b>New</b> <i>feature</i>").
void dropLayoutBlanks(xmlNode* element);

/// The whole document, indented where an element holds no text, as UTF-8 with its own
/// declaration (a declared encoding other than UTF-8 becomes "utf-8").
std::string serializePretty(xmlDoc* doc);

/// The whole document with the text it holds and no whitespace added, as UTF-8 with its own
/// declaration, as serializePretty.
std::string serialize(xmlDoc* doc);

/// "prefix:name" or "name".
std::string qualifiedName(const xmlNode* node);

bool isElementNamed(const xmlNode* node, std::string_view qualified);

/// The first direct child element with that qualified name.
xmlNode* firstChild(const xmlNode* parent, std::string_view qualified);

/// The first element with that qualified name anywhere in the document, in document order.
xmlNode* firstDescendant(xmlNode* root, std::string_view qualified);

/// The concatenated text and CDATA content below the node.
std::string text(const xmlNode* node);

/// The value of the attribute with that qualified name, or nothing.
std::optional<std::string> attribute(const xmlNode* node, std::string_view qualified);

} // namespace xml
} // namespace tarvo
