#pragma once

// What an item written in place of a stored one keeps of it: feeds of other tools hold parts
// that the record does not model (deltas, release-notes links, other namespaces' elements and
// attributes, comments), and an edit of the modelled fields must not drop them.

#include <libxml/tree.h>

#include <string_view>

namespace tarvo::appcast {

/// Whether the editor writes the item child of that qualified name for every record, present
/// or left out as the record says: a stored child of such a name is replaced, never kept.
bool isWrittenChild(std::string_view qualified);

/// Moves into `written` (a detached item built for the record that replaces `stored`) every
/// part of `stored` that the record does not set: the item's attributes and namespace
/// declarations; child elements of other names, comments, processing instructions and text,
/// each in its place among the written children; and the attributes that a replaced child
/// carried and its written counterpart does not set. Written children that the stored item
/// lacked go after the written child before them. A "sparkle:minimumSystemVersion" that the
/// stored item lacked and that says only what its absence reads as is left out. What stays in
/// `stored` is what the record replaces; the caller removes it.
void carryOver(xmlNode* stored, xmlNode* written);

} // namespace tarvo::appcast
