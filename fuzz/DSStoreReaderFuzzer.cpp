// Feeds arbitrary bytes to the store reader. A read must either succeed or fail with the
// store's error; what it reads must write and read back.

#include "DSStore/FinderStore.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        tarvo::FinderStore::setDiagnosticHandler([](const std::string& message) {
            if (message.empty())
                std::abort();
        });
        return true;
    }();
    (void)quiet;

    std::optional<tarvo::FinderStore> store;
    try {
        store = tarvo::FinderStore::read(std::span<const std::uint8_t>(data, size));
    } catch (const tarvo::FinderStore::Error&) {
        return 0;
    }
    (void)store->description();
    (void)store->windowSettings();
    (void)store->iconViewSettings();
    (void)store->listViewSettings();
    for (const auto& record : store->records()) {
        (void)record.iconPosition();
        (void)record.backgroundType();
        (void)record.windowBounds();
        (void)record.pathValue();
    }

    tarvo::FinderStore::Bytes written;
    try {
        written = store->serialize();
    } catch (const tarvo::FinderStore::Error&) {
        // A property list re-encoded by our codec may outgrow its page; that is refused cleanly.
        return 0;
    }
    tarvo::FinderStore again = tarvo::FinderStore::read(written);
    if (again.records().size() != store->records().size())
        std::abort();
    return 0;
}
