// How the time to read a feed grows with hostile parts of it: one start tag of 20,000 to 640,000
// attributes, and feeds of 1,000 to 8,000 elements of 256 attributes each (the most one may
// have). Doubling the input should at most double the time. Prints the seconds of each size
// and the ratio to the size before.
//
// Usage: FeedParseBench

#include "Appcast/AppcastEditor.hpp"
#include "Appcast/XmlDocument.hpp"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

std::string attributes(int count) {
    std::string text;
    for (int index = 0; index < count; ++index)
        text += " a" + std::to_string(index) + "=\"\"";
    return text;
}

std::string feed(const std::string& items) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Bench</title>" + items +
           "</channel></rss>";
}

/// The seconds that reading the feed takes, refused or not, best of three.
double secondsToRead(const std::string& bytes) {
    const tarvo::AppcastEditor editor("Bench", *tarvo::Url::parse("https://downloads.example.com/"), false);
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        try {
            editor.parseItems(bytes);
        } catch (const tarvo::XmlParseError&) {
        }
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void series(const char* name, const std::function<std::string(int)>& make, int from, int to) {
    double before = 0;
    for (int size = from; size <= to; size *= 2) {
        const std::string bytes = make(size);
        const double seconds = secondsToRead(bytes);
        fmt::print("{:<40} {:>8} {:>10} bytes {:9.4f} s", name, size, bytes.size(), seconds);
        if (before > 0)
            fmt::print("  x{:.2f}", seconds / before);
        fmt::print("\n");
        before = seconds;
    }
}

} // namespace

int main() {
    series(
        "one tag of N attributes", [](int count) { return feed("<item" + attributes(count) + "/>"); }, 20000,
        640000);
    const std::string full = "<x" + attributes(256) + "/>";
    series(
        "N elements of 256 attributes",
        [&](int count) {
            std::string items;
            for (int index = 0; index < count; ++index)
                items += full;
            return feed(items);
        },
        1000, 8000);
    return 0;
}
