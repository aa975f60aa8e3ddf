// Builds, edits, writes and reads a .DS_Store of 10,000 records and prints the time each step takes
// and the process's peak memory. Run by hand from a release build: build/bin/DSStoreBench [records]

#include "DSStore/FinderStore.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using tarvo::FinderStore;
using Clock = std::chrono::steady_clock;

namespace {

std::string nameOf(int i, int count) { return fmt::format("Document {:05} résumé.txt", (i * 7919) % count); }

FinderStore makeStore(int count) {
    FinderStore store;
    for (int i = 0; i < count; ++i) {
        std::string name = nameOf(i, count);
        FinderStore::Bytes position(16, 0);
        position[3] = std::uint8_t(i);
        position[7] = std::uint8_t(i >> 8);
        switch (i % 4) {
        case 0:
        case 1:
            store.add(
                {name, FinderStore::RecordType::Case::iconLocation, FinderStore::Value::data(position)});
            break;
        case 2:
            store.add({name, FinderStore::RecordType::Case::spotlightComment,
                       FinderStore::Value::string("A comment on file " + std::to_string(i))});
            break;
        default:
            store.add({name, FinderStore::RecordType::Case::iconViewProperties,
                       FinderStore::Value::propertyList(FinderStore::PlistValue::dictionary(
                           {{"iconSize", FinderStore::PlistValue::integer(64)},
                            {"arrangeBy", FinderStore::PlistValue::string("name")},
                            {"showIconPreview", FinderStore::PlistValue::boolean(true)}}))});
        }
    }
    return store;
}

template <typename F> double millisecondsOf(int rounds, F&& step) {
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        step();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = 5;
    auto path = std::filesystem::temp_directory_path() / fmt::format("dsstore-bench-{}.DS_Store", getpid());

    long before = peakKilobytes();
    // Building goes through add(), which replaces any record of the same name and type: it is
    // timed as part of the work, once, like a caller filling a new store.
    FinderStore store;
    double build = millisecondsOf(1, [&] { store = makeStore(count); });
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(nameOf(i, count));
    // Every name gets an icon position; the second pass replaces each one, one call at a time.
    for (const auto& name : names)
        store.setIconPosition(name, 10, 20);
    std::int64_t shift = 0;
    double replace = millisecondsOf(1, [&] {
        for (const auto& name : names)
            store.setIconPosition(name, 30 + ++shift % 500, 40);
    });
    std::int64_t found = 0;
    double lookUp = millisecondsOf(1, [&] {
        for (const auto& name : names)
            if (auto position = store.iconPosition(name))
                found += position->second == 40;
    });
    FinderStore::Bytes bytes;
    double serialize = millisecondsOf(rounds, [&] { bytes = store.serialize(); });
    double write = millisecondsOf(rounds, [&] { store.write(path); });
    std::size_t records = 0;
    double readBytes = millisecondsOf(rounds, [&] { records = FinderStore::read(bytes).records().size(); });
    double readFile = millisecondsOf(rounds, [&] { records = FinderStore::read(path).records().size(); });
    std::filesystem::remove(path);

    fmt::print("records:              {}\n", records);
    fmt::print("file size:            {} bytes\n", bytes.size());
    fmt::print("build (add):          {:.2f} ms\n", build);
    fmt::print("replace {} icon positions: {:.2f} ms\n", names.size(), replace);
    fmt::print("look up {} icon positions: {:.2f} ms ({} found)\n", names.size(), lookUp, found);
    fmt::print("serialize:            {:.2f} ms\n", serialize);
    fmt::print("write (atomic file):  {:.2f} ms\n", write);
    fmt::print("read from bytes:      {:.2f} ms\n", readBytes);
    fmt::print("read from file:       {:.2f} ms\n", readFile);
    fmt::print("build + write + read: {:.2f} ms\n", build + write + readFile);
    fmt::print("peak memory:          {:.1f} MB (before the store: {:.1f} MB)\n", peakKilobytes() / 1024.0,
               before / 1024.0);
    // Each name has its own record, and those whose record is not a position got one.
    std::size_t expected = std::size_t(count);
    for (int i = 0; i < count; ++i)
        expected += i % 4 >= 2 ? 1 : 0;
    return records == expected && found == count ? 0 : 1;
}
