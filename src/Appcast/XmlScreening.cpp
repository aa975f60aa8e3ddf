#include "Appcast/XmlScreening.hpp"

#include "Appcast/XmlDocument.hpp"

// The library's own configuration says whether it was built with document types, which its
// header needs to know for the entity limits: it comes first.
#include <expat_config.h>

#include <expat.h>
#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::xml {
namespace {

/// What the allocator takes for a block of `bytes`: its header, rounded up to its alignment.
constexpr std::uint64_t block(std::uint64_t bytes) {
    return std::max<std::uint64_t>(32, (bytes + 8 + 15) / 16 * 16);
}

constexpr std::uint64_t nodeCost = block(sizeof(xmlNode));
/// The attribute, the text node that holds its value, and the value's own block.
constexpr std::uint64_t attributeCost = block(sizeof(xmlAttr)) + nodeCost + block(1);

/// How far past the place where expat stopped the tree parser may read: enough for it to reach
/// the same fault and tell it in its own words, too little for any element there to cost much.
constexpr std::size_t pastAFault = 4096;

struct Pass {
    XML_Parser parser = nullptr;
    const ScreeningLimits* limits = nullptr;
    std::uint64_t budget = 0;
    std::uint64_t spent = 0;
    std::size_t depth = 0;
    // The elements that declare namespaces, with their depth and how many they declare.
    std::vector<std::pair<std::size_t, std::size_t>> declaring;
    std::size_t namespaces = 0;
    bool inText = false;
    std::optional<std::string> refusal;
    std::optional<std::string> unknownEncoding;

    void refuse(std::string reason) {
        if (refusal)
            return;
        refusal = std::move(reason) + " (line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ")";
        XML_StopParser(parser, XML_FALSE);
    }

    void spend(std::uint64_t bytes) {
        spent += bytes;
        if (spent > budget)
            refuse("its elements, attributes and text would take more than " +
                   std::to_string(limits->treeFactor) +
                   " times its size in memory, far more than a feed holds, which is refused");
    }
};

Pass& passOf(void* data) { return *static_cast<Pass*>(data); }

bool declaresNamespace(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    Pass& pass = passOf(data);
    pass.inText = false;
    ++pass.depth;
    std::size_t count = 0, declared = 0;
    std::uint64_t bytes = std::char_traits<char>::length(name);
    for (const XML_Char** at = attributes; *at; at += 2) {
        ++count;
        if (declaresNamespace(at[0]))
            ++declared;
        bytes += std::char_traits<char>::length(at[0]) + std::char_traits<char>::length(at[1]);
    }
    if (count > pass.limits->attributesPerElement)
        return pass.refuse("an element has more than " + std::to_string(pass.limits->attributesPerElement) +
                           " attributes, which is refused");
    if (declared > 0) {
        pass.declaring.emplace_back(pass.depth, declared);
        pass.namespaces += declared;
        if (pass.namespaces > pass.limits->namespacesInScope)
            return pass.refuse("more than " + std::to_string(pass.limits->namespacesInScope) +
                               " namespace declarations are in force at once, which is refused");
    }
    pass.spend(nodeCost + count * attributeCost + bytes);
}

void XMLCALL endElement(void* data, const XML_Char*) {
    Pass& pass = passOf(data);
    pass.inText = false;
    if (!pass.declaring.empty() && pass.declaring.back().first == pass.depth) {
        pass.namespaces -= pass.declaring.back().second;
        pass.declaring.pop_back();
    }
    --pass.depth;
}

void XMLCALL characters(void* data, const XML_Char*, int length) {
    Pass& pass = passOf(data);
    // A run of text is one node, its content grown as it is read (by doubling, at worst).
    pass.spend((pass.inText ? 0 : nodeCost) + 2 * static_cast<std::uint64_t>(length));
    pass.inText = true;
}

void otherNode(Pass& pass, std::size_t length) {
    pass.inText = false;
    pass.spend(nodeCost + 2 * length);
}

void XMLCALL comment(void* data, const XML_Char* text) {
    otherNode(passOf(data), std::char_traits<char>::length(text));
}

void XMLCALL instruction(void* data, const XML_Char* target, const XML_Char* text) {
    otherNode(passOf(data), std::char_traits<char>::length(target) + std::char_traits<char>::length(text));
}

void XMLCALL cdataEdge(void* data) { otherNode(passOf(data), 0); }

/// Everything else: setting this keeps references to declared entities unexpanded; each is a
/// node of the tree.
void XMLCALL unhandled(void* data, const XML_Char* text, int length) {
    if (length > 0 && text[0] == '&')
        otherNode(passOf(data), static_cast<std::size_t>(length));
}

int XMLCALL unknownEncoding(void* data, const XML_Char* name, XML_Encoding*) {
    passOf(data).unknownEncoding = name;
    return XML_STATUS_ERROR;
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

struct BufferFree {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

struct Outcome {
    bool wellFormed = false;
    std::optional<std::string> refusal;
    std::optional<std::string> unknownEncoding;
    std::size_t stoppedAt = 0;
};

Outcome run(std::string_view bytes, const char* encoding, const ScreeningLimits& limits,
            std::uint64_t budget) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(encoding));
    if (!parser)
        throw std::bad_alloc();
    Pass pass;
    pass.parser = parser.get();
    pass.limits = &limits;
    pass.budget = budget;
    XML_SetUserData(parser.get(), &pass);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler(parser.get(), characters);
    XML_SetCommentHandler(parser.get(), comment);
    XML_SetProcessingInstructionHandler(parser.get(), instruction);
    XML_SetCdataSectionHandler(parser.get(), cdataEdge, cdataEdge);
    XML_SetDefaultHandler(parser.get(), unhandled);
    XML_SetUnknownEncodingHandler(parser.get(), unknownEncoding, &pass);
    // Entities still expand inside attribute values: no more than a little past the input.
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), 2.0f);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), 1 << 20);
    const bool parsed =
        XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    const XML_Index index = XML_GetCurrentByteIndex(parser.get());
    return {parsed, pass.refusal, pass.unknownEncoding,
            index < 0 ? 0 : std::min(bytes.size(), static_cast<std::size_t>(index))};
}

/// The bytes in UTF-8 as libxml2 would decode them, and how many of them it could decode.
std::pair<std::string, std::size_t> transcoded(std::string_view bytes, const std::string& encoding) {
    xmlCharEncodingHandler* handler = xmlFindCharEncodingHandler(encoding.c_str());
    if (!handler)
        return {{}, 0};
    std::unique_ptr<xmlBuffer, BufferFree> in(xmlBufferCreateSize(bytes.size() + 1));
    std::unique_ptr<xmlBuffer, BufferFree> out(xmlBufferCreateSize(2 * bytes.size() + 1));
    if (!in || !out ||
        xmlBufferAdd(in.get(), reinterpret_cast<const xmlChar*>(bytes.data()),
                     static_cast<int>(bytes.size())) != 0) {
        xmlCharEncCloseFunc(handler);
        throw std::bad_alloc();
    }
    for (;;) {
        const int before = xmlBufferLength(in.get());
        if (before == 0 || xmlCharEncInFunc(handler, out.get(), in.get()) < 0 ||
            xmlBufferLength(in.get()) == before)
            break;
    }
    xmlCharEncCloseFunc(handler);
    const std::size_t decoded = bytes.size() - static_cast<std::size_t>(xmlBufferLength(in.get()));
    return {std::string(reinterpret_cast<const char*>(xmlBufferContent(out.get())),
                        static_cast<std::size_t>(xmlBufferLength(out.get()))),
            decoded};
}

/// Whether the markup is in single bytes: the bytes do not begin as UTF-16, UCS-4 or EBCDIC do.
bool singleByteMarkup(std::string_view bytes) {
    if (bytes.size() < 2)
        return true;
    const auto at = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
    return at(0) != 0 && at(1) != 0 && !(at(0) == 0xFE && at(1) == 0xFF) &&
           !(at(0) == 0xFF && at(1) == 0xFE) && !(at(0) == 0x4C && at(1) == 0x6F);
}

bool startsName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

/// Counts the attributes of each start tag on the bytes themselves, one look at each byte: the
/// '=' signs outside quoted values up to the tag's end. expat's own work on one start tag of
/// hundreds of thousands of attributes outgrows the processor's caches, so such a tag is refused
/// before expat reads it. Comments, character data sections and instructions are passed over;
/// what is not well-formed is left to the parsers.
void refuseCrowdedTags(std::string_view bytes, const ScreeningLimits& limits) {
    std::size_t at = 0;
    while ((at = bytes.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = bytes.substr(at);
        const auto skipTo = [&](std::string_view end) {
            const auto found = bytes.find(end, at + 2);
            at = found == std::string_view::npos ? bytes.size() : found + end.size();
        };
        if (rest.starts_with("<!--")) {
            skipTo("-->");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            skipTo("]]>");
            continue;
        }
        if (rest.starts_with("<?")) {
            skipTo("?>");
            continue;
        }
        if (rest.size() < 2 || !startsName(rest[1])) {
            ++at;
            continue;
        }
        const std::size_t tag = at;
        std::size_t count = 0;
        for (++at; at < bytes.size() && bytes[at] != '>' && bytes[at] != '<'; ++at) {
            const char c = bytes[at];
            if (c == '"' || c == '\'') {
                const auto close = bytes.find(c, at + 1);
                at = close == std::string_view::npos ? bytes.size() - 1 : close;
            } else if (c == '=' && ++count > limits.attributesPerElement) {
                const auto line =
                    std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(tag), '\n');
                throw XmlParseError("an element has more than " +
                                    std::to_string(limits.attributesPerElement) +
                                    " attributes, which is refused (line " + std::to_string(line + 1) + ")");
            }
        }
    }
}

} // namespace

std::size_t screen(std::string_view bytes, const ScreeningLimits& limits) {
    if (singleByteMarkup(bytes))
        refuseCrowdedTags(bytes, limits);
    const std::uint64_t budget = limits.treeFactor * bytes.size() + limits.treeFloor;
    Outcome outcome = run(bytes, nullptr, limits, budget);
    std::size_t seen = outcome.stoppedAt;
    if (!outcome.wellFormed && !outcome.refusal && outcome.unknownEncoding) {
        // expat knows few encodings; libxml2 knows the system's. The same text in UTF-8 has
        // the same elements, attributes and text.
        const auto [text, decoded] = transcoded(bytes, *outcome.unknownEncoding);
        outcome = run(text, "UTF-8", limits, budget);
        // A place in the UTF-8 text lies at a third of it or further in the bytes (no character
        // of these encodings takes fewer bytes than a third of its UTF-8 form).
        seen = std::min(decoded, outcome.stoppedAt / 3);
    }
    if (outcome.refusal)
        throw XmlParseError(*outcome.refusal);
    if (outcome.wellFormed)
        return bytes.size();
    return std::min(bytes.size(), seen + pastAFault);
}

} // namespace tarvo::xml
