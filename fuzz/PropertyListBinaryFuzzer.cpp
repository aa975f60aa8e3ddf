// Feeds arbitrary bytes to the binary property-list reader. A read either succeeds or fails with
// PropertyListError; what it reads writes back, and that writing is stable under a second
// read and write.

#include "Platform/PropertyList.hpp"
#include "Platform/PropertyListError.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvo::PropertyList list;
    try {
        list = tarvo::PropertyList::readBinary(std::span<const std::uint8_t>(data, size));
    } catch (const tarvo::PropertyListError&) {
        return 0;
    }
    const auto written = list.toBinary();
    if (tarvo::PropertyList::readBinary(written).toBinary() != written)
        std::abort();
    try {
        (void)list.toXml();
    } catch (const tarvo::PropertyListError&) {
        // Text that XML cannot carry (control characters) is refused by the XML writer.
    }
    return 0;
}
