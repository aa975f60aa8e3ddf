#include "Appcast/ItemCarryOver.hpp"

#include "Appcast/AppcastFeed.hpp"
#include "Appcast/XmlDocument.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

namespace tarvo::appcast {
namespace {

constexpr std::array<std::string_view, 12> writtenChildren = {
    "title",
    "pubDate",
    "link",
    "description",
    "sparkle:version",
    "sparkle:shortVersionString",
    "sparkle:minimumSystemVersion",
    "sparkle:channel",
    "tarvoChannel",
    "sparkle:criticalUpdate",
    "sparkle:phasedRolloutInterval",
    "enclosure",
};

std::vector<xmlNode*> children(xmlNode* parent) {
    std::vector<xmlNode*> nodes;
    for (xmlNode* child = parent->children; child; child = child->next)
        nodes.push_back(child);
    return nodes;
}

xmlNs* declaration(const xmlNode* element, const xmlChar* prefix) {
    for (xmlNs* ns = element->nsDef; ns; ns = ns->next)
        if (xmlStrEqual(ns->prefix, prefix))
            return ns;
    return nullptr;
}

/// Hands the declarations made on `from` to `to`, which the nodes moved with them may use; a
/// prefix that `to` declares itself (a kept copy of the stored child) stays behind.
void moveNamespaces(xmlNode* from, xmlNode* to) {
    xmlNs** end = &to->nsDef;
    while (*end)
        end = &(*end)->next;
    for (xmlNs** link = &from->nsDef; *link;) {
        xmlNs* ns = *link;
        if (declaration(to, ns->prefix)) {
            link = &ns->next;
            continue;
        }
        *link = ns->next;
        ns->next = nullptr;
        *end = ns;
        end = &ns->next;
    }
}

/// Moves the attributes of `from` that `to` does not set, after those of `to`. Names are
/// compared as written ("prefix:name"), as everywhere in the feed.
void moveAttributes(xmlNode* from, xmlNode* to) {
    moveNamespaces(from, to);
    xmlAttr* last = to->properties;
    while (last && last->next)
        last = last->next;
    for (xmlAttr* attribute = from->properties; attribute;) {
        xmlAttr* next = attribute->next;
        const auto* node = reinterpret_cast<xmlNode*>(attribute);
        if (!xml::attribute(to, xml::qualifiedName(node))) {
            // Linked by hand: xmlAddChild would first drop an attribute of `to` that has the same
            // namespace under another prefix.
            xmlUnlinkNode(reinterpret_cast<xmlNode*>(attribute));
            attribute->parent = to;
            attribute->prev = last;
            attribute->next = nullptr;
            (last ? last->next : to->properties) = attribute;
            last = attribute;
            // A declaration that stayed behind goes with `from`: the same prefix on `to` serves.
            if (attribute->ns && declaration(from, attribute->ns->prefix) == attribute->ns)
                attribute->ns = declaration(to, attribute->ns->prefix);
        }
        attribute = next;
    }
}

} // namespace

bool isWrittenChild(std::string_view qualified) {
    return std::find(writtenChildren.begin(), writtenChildren.end(), qualified) != writtenChildren.end();
}

void carryOver(xmlNode* stored, xmlNode* written) {
    moveAttributes(stored, written);

    std::vector<xmlNode*> fresh = children(written);
    for (xmlNode* child : fresh)
        xmlUnlinkNode(child);
    std::vector<xmlNode*> order;
    std::set<xmlNode*> placed;
    std::set<std::string> replaced;
    for (xmlNode* child : children(stored)) {
        if (child->type != XML_ELEMENT_NODE || !isWrittenChild(xml::qualifiedName(child))) {
            xmlUnlinkNode(child);
            order.push_back(child);
            continue;
        }
        // The first stored child of a written name gives the written one its place and the
        // attributes it does not set; later ones of that name go with the stored item.
        const std::string name = xml::qualifiedName(child);
        if (!replaced.insert(name).second)
            continue;
        const auto counterpart = std::find_if(
            fresh.begin(), fresh.end(), [&](const xmlNode* node) { return xml::isElementNamed(node, name); });
        if (counterpart == fresh.end())
            continue;
        moveAttributes(child, *counterpart);
        order.push_back(*counterpart);
        placed.insert(*counterpart);
    }

    // The written children the stored item lacked: each after the written child before it.
    xmlNode* previous = nullptr;
    for (xmlNode* node : fresh) {
        if (placed.count(node)) {
            previous = node;
            continue;
        }
        if (xml::isElementNamed(node, "sparkle:minimumSystemVersion") &&
            xml::text(node) == defaultMinimumSystemVersion) {
            xmlFreeNode(node);
            continue;
        }
        const auto at = previous ? std::find(order.begin(), order.end(), previous) + 1 : order.begin();
        order.insert(at, node);
        previous = node;
    }
    for (xmlNode* node : order)
        xmlAddChild(written, node);
}

} // namespace tarvo::appcast
