// Feeds arbitrary text to the XML property-list reader. A read either succeeds or fails with
// PropertyListError; what it reads writes back as XML and as binary, and reads back the same.

#include "Platform/PropertyList.hpp"
#include "Platform/PropertyListError.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvo::PropertyList list;
    try {
        list = tarvo::PropertyList::readXml(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const tarvo::PropertyListError&) {
        return 0;
    }
    const auto binary = list.toBinary();
    if (tarvo::PropertyList::readBinary(binary).toBinary() != binary)
        std::abort();
    std::string xml;
    try {
        xml = list.toXml();
    } catch (const tarvo::PropertyListError&) {
        return 0; // text XML cannot carry is refused by the writer
    }
    if (tarvo::PropertyList::readXml(xml).toXml() != xml)
        std::abort();
    return 0;
}
