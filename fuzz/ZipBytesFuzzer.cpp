// Feeds raw bytes as a ZIP archive to the archive reader, to the bundle information's reading
// of an app inside a ZIP, and to a whole unpack with a small limit, so that lying sizes, zip64
// fields, overlapping entries and broken directories all reach them. Whatever the bytes, no
// more may land on disk than the limits allow, nothing may appear outside the destination,
// and the process's temporary folder keeps nothing of a reading.

#include "Platform/TemporaryDirectory.hpp"
#include "TarvoCore/Services/ZipArchive.hpp"
#include "TarvoCore/Services/ZipService.hpp"
#include "ZipFuzzSupport.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tarvo::fuzz::isInside;
using tarvo::fuzz::itemsOf;
using tarvo::fuzz::refusedOrDone;

namespace {

constexpr std::uint64_t unpackLimit = 1 << 20;
constexpr std::uint64_t fileLimit = 4096;

/// The bytes of the regular files under `folder`, links not followed.
std::uint64_t bytesUnder(const fs::path& folder) {
    std::uint64_t total = 0;
    for (const auto& item : itemsOf(folder)) {
        struct stat info {};
        if (::lstat(item.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            total += static_cast<std::uint64_t>(info.st_size);
    }
    return total;
}

void check(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tarvo::fuzz::Sandbox made("zip-bytes-fuzz");
    const fs::path& sandbox = made.folder;
    const fs::path &root = made.root, &extracted = made.extracted;
    const fs::path archive = sandbox / "archive.zip";
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const auto before = itemsOf(sandbox);
    const auto temporaryBefore = itemsOf(tarvo::TemporaryDirectory::path());

    refusedOrDone([&] {
        const tarvo::ZipArchive::Reader reader(archive);
        (void)reader.declaredSize();
        int n = 0;
        for (const auto& name : reader.topLevelNames()) {
            (void)reader.isFolder(name);
            const fs::path target = extracted / std::to_string(n++);
            refusedOrDone(
                [&] { reader.extractFile(fs::path(name) / "Contents/Info.plist", target, fileLimit); });
            std::error_code error;
            const auto written = fs::file_size(target, error);
            check(error || written <= fileLimit);
        }
    });

    refusedOrDone([&] {
        const auto info = tarvo::ZipService::extractBundleInfo(archive);
        // The icon's copy is the caller's to remove.
        if (info.appIcon)
            if (const auto icon = info.appIcon->filePath()) {
                std::error_code ignored;
                fs::remove(*icon, ignored);
            }
    });
    check(itemsOf(tarvo::TemporaryDirectory::path()) == temporaryBefore);

    bool unpacked = false;
    refusedOrDone([&] {
        tarvo::ZipArchive::unzip(archive, root, unpackLimit);
        unpacked = true;
    });
    check(bytesUnder(root) <= unpackLimit);
    if (unpacked) {
        const fs::path top = fs::canonical(root);
        for (const auto& item : itemsOf(root)) {
            if (!fs::is_symlink(item))
                continue;
            std::error_code error;
            const auto resolved = fs::canonical(item, error);
            check(!error && isInside(resolved, top)); // a link that leads out of the folder, or nowhere
        }
    }

    // Nothing new outside the two destinations, and nothing gone.
    const auto after = itemsOf(sandbox);
    for (const auto& item : after)
        check(before.count(item) || isInside(item, root) || isInside(item, extracted));
    for (const auto& item : before)
        check(after.count(item));
    std::ifstream kept(sandbox / "outside/keep");
    check(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()) == "kept");

    std::error_code ignored;
    fs::remove_all(sandbox, ignored);
    return 0;
}
