#pragma once

// A first pass over a document before libxml2 builds its tree, in time and memory linear in the
// bytes. libxml2 compares each attribute of a start tag with every earlier one and looks each
// prefix up through every namespace declaration in force, and its tree costs a node of over a
// hundred bytes for every element, attribute and run of text: an element of a hundred thousand
// attributes would take minutes, and a feed of tiny elements many times its size in memory. The
// pass refuses what no real feed holds before the tree parser sees any of it.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvo::xml {

struct ScreeningLimits {
    /// Attributes of one start tag, namespace declarations included.
    std::size_t attributesPerElement = 256;
    /// Namespace declarations in force at one place: those of the element and its ancestors.
    std::size_t namespacesInScope = 256;
    /// What the tree may take: this many times the document's size, plus the floor.
    std::uint64_t treeFactor = 12;
    std::uint64_t treeFloor = std::uint64_t(6) << 20;
};

/// Reads the bytes with expat (in their declared encoding, entities left unexpanded) and throws
/// XmlParseError, with a reason in a feed keeper's words, for an element with too many
/// attributes, too many namespace declarations in force, or a tree that would cost more than the
/// limits allow. Returns how many of the leading bytes the tree parser may be given: all of them,
/// or, where expat found the document not well-formed, those up to a little past that place, so
/// that a parser which reads on after an error never reaches what this pass did not see.
std::size_t screen(std::string_view bytes, const ScreeningLimits& limits = {});

} // namespace tarvo::xml
