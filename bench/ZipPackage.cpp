// Zips generated application bundles with the release pipeline's ZIP writer and with
// `zip -qry -6` (the same deflate level), prints time, peak memory and archive size, and checks
// our archive with `unzip -t`, `zipinfo` and an unzip compared by `diff -r`.
//
// Usage: ZipPackage [workers, default 8] [bundle size in MB, default 200] [executable in MB, default 150]
// Two bundles: one of the given size (two large binaries and many small resources), and one
// holding a single compressible executable of the given size.

#include "TarvoCore/Services/ZipArchive.hpp"

#include "Measured.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <malloc.h>
#include <unistd.h>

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

void makeExecutableBundle(const fs::path& app, std::uint64_t megabytes) {
    std::mt19937_64 random(7);
    writeFile(app / "Contents/MacOS/Example", static_cast<std::size_t>(megabytes * 1000 * 1000), random,
              true);
    writeFile(app / "Contents/Info.plist", 2000, random, false);
}

bool succeeds(const std::string& command) { return std::system(command.c_str()) == 0; }

/// Compares our archive with zip's on one bundle; true when both ran and ours checks out.
bool compare(const fs::path& dir, const std::string& title, unsigned workers) {
    fmt::print("\n{}\n", title);
    // The generated bundle's pages go to disk first, so that neither contender pays for that,
    // and the generator's freed buffers go back to the system, so that neither child's peak
    // memory counts them.
    ::sync();
    ::malloc_trim(0);
    const fs::path ours = dir / "tarvo.zip";
    const auto tarvo = bench::measureInChild([&] {
        tarvo::ZipArchive::zipFolderKeepingParent(dir / "Example.app", ours, {.workers = workers});
        return 0;
    });
    bench::print(fmt::format("Tarvo ZIP writer ({} workers)", workers).c_str(), tarvo);
    const auto zip =
        bench::measureProgram({"zip", "-qry", "-6", (dir / "zip.zip").string(), "Example.app"}, dir.string());
    bench::print("zip -qry -6", zip);

    const auto mb = [](const fs::path& p) { return static_cast<double>(fs::file_size(p)) / 1e6; };
    fmt::print("archive sizes: Tarvo {:.2f} MB, zip {:.2f} MB ({:+.2f}%)\n", mb(ours), mb(dir / "zip.zip"),
               (mb(ours) / mb(dir / "zip.zip") - 1) * 100);
    fmt::print("time ratio (Tarvo / zip): {:.3f}, peak memory ratio: {:.2f}\n", tarvo.seconds / zip.seconds,
               tarvo.peakMiB / zip.peakMiB);

    const std::string quoted = "'" + ours.string() + "'";
    const bool tested = succeeds("unzip -tq " + quoted + " >/dev/null");
    const bool listed = succeeds("zipinfo " + quoted + " >/dev/null");
    const fs::path unpacked = dir / "unpacked";
    const bool same = succeeds("unzip -q " + quoted + " -d '" + unpacked.string() + "'") &&
                      succeeds("diff -r --no-dereference '" + (dir / "Example.app").string() + "' '" +
                               (unpacked / "Example.app").string() + "'") &&
                      succeeds("cd '" + dir.string() +
                               "' && find Example.app -printf '%M %p %l\\n' | sort > a.txt && "
                               "cd unpacked && find Example.app -printf '%M %p %l\\n' | sort > ../b.txt && "
                               "cmp -s ../a.txt ../b.txt");
    fmt::print("unzip -t: {}, zipinfo: {}, unzip + diff -r with modes and links: {}\n",
               tested ? "ok" : "FAILED", listed ? "ok" : "FAILED", same ? "identical" : "DIFFERENT");
    return tarvo.succeeded && zip.succeeded && tested && listed && same;
}

} // namespace

int main(int argc, char** argv) {
    const unsigned workers = argc > 1 ? static_cast<unsigned>(std::stoul(argv[1])) : 8;
    const std::uint64_t megabytes = argc > 2 ? std::stoull(argv[2]) : 200;
    const std::uint64_t executable = argc > 3 ? std::stoull(argv[3]) : 150;
    fmt::print("{} cores\n", std::thread::hardware_concurrency());
    const fs::path base = fs::temp_directory_path() / ("tarvo-zip-bench-" + std::to_string(::getpid()));

    bool fine = true;
    fs::create_directories(base / "mixed");
    makeBundle(base / "mixed/Example.app", megabytes);
    fine = compare(base / "mixed", fmt::format("A {} MB bundle", megabytes), workers) && fine;
    fs::remove_all(base / "mixed");

    fs::create_directories(base / "single");
    makeExecutableBundle(base / "single/Example.app", executable);
    fine = compare(base / "single", fmt::format("A bundle of one {} MB executable", executable), workers) &&
           fine;
    fs::remove_all(base);
    return fine ? 0 : 1;
}
