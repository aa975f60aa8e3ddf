// Opens a ZIP archive with the reader behind a release's ZIP input (its central directory read,
// every name checked, the merged-name check) and takes one file out, several times; prints the
// best time. bench/zip-input times the whole release; this shows the reader's share of it.
//
// Usage: ZipIndexBench archive.zip [file inside, default the first app's Contents/Info.plist] [runs, default
// 5]

#include "TarvoCore/Services/ZipArchive.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: ZipIndexBench archive.zip [file inside] [runs]\n");
        return 64;
    }
    const fs::path archive = argv[1];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const fs::path target = fs::temp_directory_path() / fmt::format("zip-index-bench-{}", ::getpid());
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        fs::remove(target);
        const auto start = std::chrono::steady_clock::now();
        const tarvo::ZipArchive::Reader reader(archive);
        const std::string inside =
            argc > 2 && *argv[2] ? argv[2] : reader.topLevelNames().front() + "/Contents/Info.plist";
        const bool found = reader.extractFile(inside, target, 1 << 20);
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!found) {
            fmt::print(stderr, "{} holds no {}\n", archive.string(), inside);
            return 1;
        }
    }
    fs::remove(target);
    fmt::print("open, index and take one file out: {:.1f} ms (best of {})\n", best * 1000, runs);
    return 0;
}
