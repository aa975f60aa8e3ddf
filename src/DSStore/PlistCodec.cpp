/*
 * Translates property lists between the store's own tree and the platform's object, recursing
 * through arrays and dictionaries in both directions. Reading is forgiving: bytes go through the
 * platform reader and then convert(), and a failure at either step gives an empty result. Writing
 * is strict: the tree is rebuilt as a platform object, turned into binary, and a failure is thrown
 * as a store error. Dates are shifted between the Unix epoch and the property-list epoch on the
 * way, by the same constant in both directions.
 */
#include "DSStore/PlistCodec.hpp"

#include "DSStore/StoreError.hpp"

#include "Platform/PropertyList.hpp"

namespace tarvo::dsstore::plistcodec {

namespace {

// Property lists count time from 2001-01-01 00:00:00 UTC.
constexpr double referenceDateUnixSeconds = 978307200.0;

// Builds the tree bottom up. One element that cannot be represented empties the result at each
// level above it, so a caller gets the whole tree or nothing, never a list with gaps.
std::optional<PlistValue> convert(const PropertyList& object) {
    switch (object.kind()) {
    case PropertyList::Kind::string:
        return PlistValue::string(*object.asString());
    case PropertyList::Kind::integer:
        // Above the signed range the tree has no integer for it, so the whole list is refused.
        if (auto value = object.asInteger())
            return PlistValue::integer(*value);
        return std::nullopt;
    case PropertyList::Kind::real:
        return PlistValue::real(*object.asReal());
    case PropertyList::Kind::boolean:
        return PlistValue::boolean(*object.asBoolean());
    case PropertyList::Kind::date:
        // The platform counts from 2001 and the tree's dates from 1970, so 0 here becomes Unix
        // second 978307200.
        return PlistValue::date(
            dateFromUnixSeconds(object.asDate()->secondsSinceReferenceDate + referenceDateUnixSeconds));
    case PropertyList::Kind::data:
        return PlistValue::data(*object.asData());
    case PropertyList::Kind::array: {
        PlistValue::Array elements;
        elements.reserve(object.asArray()->size());
        for (const auto& element : *object.asArray()) {
            auto converted = convert(element);
            if (!converted)
                return std::nullopt;
            elements.push_back(std::move(*converted));
        }
        return PlistValue::array(std::move(elements));
    }
    case PropertyList::Kind::dictionary: {
        PlistValue::Dictionary entries;
        for (const auto& [key, value] : *object.asDictionary()) {
            auto converted = convert(value);
            if (!converted)
                return std::nullopt;
            entries.insert_or_assign(key, std::move(*converted));
        }
        return PlistValue::dictionary(std::move(entries));
    }
    }
    // A kind without a case above ends here and refuses the list that contains it.
    return std::nullopt;
}

// The root has depth 0 and each container adds one for its children. A value at depth maxDepth
// still passes and one level more throws, which also bounds the recursion. Scalars are counted
// like containers.
PropertyList toPlatformObject(const PlistValue& tree, int depth) {
    if (depth > PropertyList::maxDepth)
        throw StoreError::plistSerializationFailed("containers are nested too deeply");
    switch (tree.kind()) {
    case PlistValue::Kind::string:
        return PropertyList::string(*tree.asString());
    case PlistValue::Kind::integer:
        return PropertyList::integer(*tree.asInteger());
    case PlistValue::Kind::real:
        return PropertyList::real(*tree.asReal());
    case PlistValue::Kind::boolean:
        return PropertyList::boolean(*tree.asBoolean());
    case PlistValue::Kind::data:
        return PropertyList::data(*tree.asData());
    case PlistValue::Kind::date:
        // The reverse of the shift in convert(): Unix second 978307200 is written as 0.
        return PropertyList::date({unixSeconds(*tree.asDate()) - referenceDateUnixSeconds});
    case PlistValue::Kind::array: {
        PropertyList::Array elements;
        elements.reserve(tree.asArray()->size());
        for (const auto& element : *tree.asArray())
            elements.push_back(toPlatformObject(element, depth + 1));
        return PropertyList::array(std::move(elements));
    }
    case PlistValue::Kind::dictionary: {
        PropertyList::Dictionary entries;
        for (const auto& [key, value] : *tree.asDictionary())
            entries.set(key, toPlatformObject(value, depth + 1));
        return PropertyList::dictionary(std::move(entries));
    }
    }
    return PropertyList();
}

} // namespace

std::optional<PlistValue> parse(std::span<const std::uint8_t> bytes) {
    try {
        return convert(PropertyList::read(bytes));
    } catch (const PropertyListError&) {
        // Malformed, cyclic or too deeply nested: the bytes stay plain data.
        return std::nullopt;
    }
}

Bytes serializeBinary(const PlistValue& tree) {
    try {
        return toPlatformObject(tree, 0).toBinary();
    } catch (const StoreError&) {
        // A store error already has its kind and message, so it passes on unchanged instead of
        // being wrapped by the general handler below.
        throw;
    } catch (const std::exception& error) {
        throw StoreError::plistSerializationFailed(error.what());
    }
}

} // namespace tarvo::dsstore::plistcodec
