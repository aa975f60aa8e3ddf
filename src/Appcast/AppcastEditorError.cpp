/*
 * Each factory passes the kind and the finished text to the private constructor, then stores the
 * parts separately, so that a handler need not take the text apart.
 */
#include "Appcast/AppcastEditorError.hpp"

namespace tarvo {

AppcastEditorError AppcastEditorError::invalidStructure(const std::string& message) {
    AppcastEditorError error(Kind::invalidStructure, "Invalid appcast structure: " + message);
    // Kept without the prefix that the error's text carries.
    error.message_ = message;
    return error;
}

AppcastEditorError AppcastEditorError::itemNotFound(std::int64_t version,
                                                    const std::string& shortVersionString) {
    AppcastEditorError error(Kind::itemNotFound,
                             "Item not found: " + shortVersionString + " (" + std::to_string(version) + ")");
    error.version_ = version;
    error.shortVersionString_ = shortVersionString;
    return error;
}

} // namespace tarvo
