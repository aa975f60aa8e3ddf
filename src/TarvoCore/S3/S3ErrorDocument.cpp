/*
 * Reads an S3 error answer with expat, whose callbacks share one ParseState through the user data
 * pointer. onStart and onEnd keep the stack of open elements, onText gathers the current text, and
 * onEnd stores it in the document. The result counts only if the whole body parses and its root is
 * "Error"; otherwise both fields are empty.
 */
#include "TarvoCore/S3/S3ErrorDocument.hpp"

#include <expat.h>

#include <limits>
#include <memory>
#include <vector>

namespace tarvo {

namespace {

struct ParseState {
    std::vector<std::string> path;
    std::string text;
    S3ErrorDocument document;
    bool isError = false;
    XML_Parser parser = nullptr;
};

void onStart(void* data, const XML_Char* name, const XML_Char**) {
    auto* state = static_cast<ParseState*>(data);
    if (state->path.empty())
        state->isError = std::string(name) == "Error";
    state->path.emplace_back(name);
    state->text.clear();
}

// Takes direct children of the root only: at the end of Code the path is Error, Code, so its size
// is 2, while a Code nested one level deeper has size 3 and is passed over. A repeated element
// overwrites the earlier one.
void onEnd(void* data, const XML_Char*) {
    auto* state = static_cast<ParseState*>(data);
    if (state->isError && state->path.size() == 2) {
        if (state->path.back() == "Code")
            state->document.code = state->text;
        else if (state->path.back() == "Message")
            state->document.message = state->text;
    }
    state->path.pop_back();
    state->text.clear();
}

// Appends because expat may hand over one element's text in several pieces.
void onText(void* data, const XML_Char* text, int length) {
    static_cast<ParseState*>(data)->text.append(text, static_cast<size_t>(length));
}

// A body that declares entities is not an S3 answer; refusing it keeps expansion out.
void onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char*, const XML_Char*, const XML_Char*) {
    // Stopping without the option to resume makes XML_Parse report an error, so the caller gets an
    // empty document.
    XML_StopParser(static_cast<ParseState*>(data)->parser, XML_FALSE);
}

} // namespace

S3ErrorDocument parseS3ErrorDocument(const std::string& body) {
    // expat takes the length as an int; no error document is anywhere near that size.
    if (body.find('<') == std::string::npos ||
        body.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                        &XML_ParserFree);
    ParseState state;
    state.parser = parser.get();
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    XML_SetEntityDeclHandler(parser.get(), onEntityDeclaration);
    bool ok = XML_Parse(parser.get(), body.data(), static_cast<int>(body.size()), XML_TRUE) == XML_STATUS_OK;
    if (!ok || !state.isError)
        return {};
    return state.document;
}

} // namespace tarvo
