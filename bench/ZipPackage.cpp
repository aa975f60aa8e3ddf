// Zips a generated application bundle with the release pipeline's ZIP writer and with
// `zip -qry -6` (the same deflate level), and prints time, peak memory and archive size.
//
// Usage: ZipPackage [bundle size in MB, default 200]

#include "TarvoCore/Services/ZipArchive.hpp"

#include "Measured.hpp"

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

/// Bytes of a compressibility between text and machine code: a small alphabet with runs.
void writeFile(const fs::path& path, std::size_t size, std::mt19937_64& random, bool executable) {
    fs::create_directories(path.parent_path());
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size;) {
        const auto word = random();
        const std::size_t run = 1 + (word & 7);
        for (std::size_t j = 0; j < run && i < size; ++j, ++i)
            data[i] = static_cast<char>((word >> 8) % 64 + 32);
    }
    std::ofstream(path, std::ios::binary) << data;
    if (executable)
        fs::permissions(path, static_cast<fs::perms>(0755));
}

void makeBundle(const fs::path& app, std::uint64_t megabytes) {
    std::mt19937_64 random(42);
    const std::uint64_t total = megabytes * 1000 * 1000;
    const std::size_t bigFile = static_cast<std::size_t>(total / 4);
    writeFile(app / "Contents/MacOS/Example", bigFile, random, true);
    const fs::path framework = app / "Contents/Frameworks/Kit.framework";
    writeFile(framework / "Versions/A/Kit", bigFile, random, true);
    fs::create_directory_symlink("A", framework / "Versions/Current");
    fs::create_symlink("Versions/Current/Kit", framework / "Kit");
    writeFile(app / "Contents/Info.plist", 2000, random, false);
    const std::size_t smallFile = 64 * 1024;
    std::uint64_t written = 2 * bigFile;
    for (int i = 0; written < total; ++i, written += smallFile)
        writeFile(app / "Contents/Resources" / fmt::format("group{:02}", i % 40) /
                      fmt::format("resource{}.dat", i),
                  smallFile, random, false);
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = argc > 1 ? std::stoull(argv[1]) : 200;
    const fs::path dir = fs::temp_directory_path() / ("tarvo-zip-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    makeBundle(dir / "Example.app", megabytes);
    fmt::print("Zipping a {} MB bundle\n", megabytes);

    const fs::path ours = dir / "tarvo.zip";
    const auto tarvo = bench::measureInChild([&] {
        tarvo::ZipArchive::zipFolderKeepingParent(dir / "Example.app", ours);
        return 0;
    });
    bench::print("Tarvo ZIP writer", tarvo);
    const auto zip =
        bench::measureProgram({"zip", "-qry", "-6", (dir / "zip.zip").string(), "Example.app"}, dir.string());
    bench::print("zip -qry -6", zip);

    const auto mb = [](const fs::path& p) { return static_cast<double>(fs::file_size(p)) / 1e6; };
    fmt::print("archive sizes: Tarvo {:.1f} MB, zip {:.1f} MB\n", mb(ours), mb(dir / "zip.zip"));
    fmt::print("time ratio (Tarvo / zip): {:.2f}, peak memory ratio: {:.2f}\n", tarvo.seconds / zip.seconds,
               tarvo.peakMiB / zip.peakMiB);
    fs::remove_all(dir);
    return tarvo.succeeded && zip.succeeded ? 0 : 1;
}
