// Feeds arbitrary output of the identity listing to its parser: every identity it finds has a
// hash of hexadecimal digits and a name taken from the output.

#include "TarvoNotarization/Codesigner.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    for (const auto& identity : tarvo::Codesigner::parseIdentities(output)) {
        if (identity.hash.empty() ||
            identity.hash.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            std::abort();
        if (output.find(identity.name) == std::string_view::npos)
            std::abort();
    }
    return 0;
}
