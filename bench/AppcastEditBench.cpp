// A release's work on its appcast, with the feed in memory so that only the feed's own work
// counts: the check before packaging, the edit of the copy read for the write, and the
// read-back with the fixed-name decision, through the self-hosted uploader; beside it the edit
// alone (parse, upsert, serialise), and the same steps in Python with lxml
// (bench/appcast-edit-lxml.py). Prints the best of several runs, and the peak memory of each.
//
// Usage: AppcastEditBench [items, default 10000] [runs, default 5]   (the peer runs in Debian's
// /usr/bin/python3 with python3-lxml)

#include "Appcast/AppcastEditor.hpp"
#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"

#include "Measured.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const tarvo::Url base = tarvo::Url::constant("https://downloads.example.com/bench");

/// A feed and the names of the packages in memory, each with a version of its own, so that the
/// uploader's checks that its package is still the one stored see what a bucket would show.
class MemoryStorage final : public tarvo::AppcastStorageProvider {
public:
    explicit MemoryStorage(std::string feed) : feed_(std::move(feed)) {}

    std::optional<std::string> downloadAppcast() override { return feed_; }
    void uploadAppcast(const std::string& data) override { feed_ = data; }
    tarvo::Url uploadBinary(const fs::path&, const std::string& filename, const std::string&) override {
        packages_[filename] = "v" + std::to_string(++writes_);
        return binaryURL(filename);
    }
    std::optional<StoredBinary> uploadBinaryIfUnchanged(const fs::path& file, const std::string& filename,
                                                        const std::string& contentType,
                                                        const std::optional<std::string>& expected) override {
        if (binaryVersion(filename) != expected)
            return std::nullopt;
        const tarvo::Url url = uploadBinary(file, filename, contentType);
        return StoredBinary{url, packages_.at(filename)};
    }
    tarvo::Url binaryURL(const std::string& filename) const override {
        return tarvo::Url::parse(base.text() + "/" + filename).value();
    }
    bool binaryExists(const std::string& filename) override { return packages_.contains(filename); }
    std::optional<std::string> binaryVersion(const std::string& filename) override {
        const auto found = packages_.find(filename);
        return found == packages_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    void copyToLatest(const std::string& source, const std::string& destination) override {
        packages_[destination] = packages_.at(source);
    }
    void deleteBinary(const std::string& key) override {
        // Keys carry the storage's prefix; names do not.
        const auto slash = key.rfind('/');
        packages_.erase(slash == std::string::npos ? key : key.substr(slash + 1));
    }
    void verify() override {}

private:
    std::string feed_;
    std::map<std::string, std::string> packages_;
    int writes_ = 0;
};

tarvo::AppcastItem itemFor(std::int64_t build) {
    return tarvo::AppcastItem{
        .title = "1." + std::to_string(build) + " (" + std::to_string(build) + ")",
        .pubDate = std::chrono::system_clock::now(),
        .releaseNotes = "Fixes and improvements in build " + std::to_string(build) + ".\n\n- one\n- two",
        .enclosureURL = tarvo::Url::parse(base.text() + "/Bench-1." + std::to_string(build) + "-" +
                                          std::to_string(build) + ".zip")
                            .value(),
        .enclosureLength = 1000000 + build,
        .version = build,
        .shortVersionString = "1." + std::to_string(build),
        .minimumSystemVersion = "13.0",
        .edSignature = "c2lnbmF0dXJlIG9mIGJ1aWxkIHRoYXQgaXMgbG9uZyBlbm91Z2ggdG8gbG9vayByZWFs",
        .isPublished = true,
    };
}

/// A feed of `count` items as the editor writes them, newest first: one item is written by the
/// editor and copied with its numbers changed (upserting them one by one would take long).
std::string makeFeed(int count) {
    const tarvo::AppcastEditor editor("Bench", base, true);
    const std::string one = editor.upsertItem(itemFor(1), std::nullopt);
    const auto begin = one.find("    <item>");
    const auto end = one.find("</item>") + std::string("</item>\n").size();
    const std::string item = one.substr(begin, end - begin);
    std::string items;
    for (int build = count; build >= 1; --build) {
        std::string copy = item;
        for (const std::string& from : {std::string("1.1"), std::string("(1)"), std::string("-1.zip"),
                                        std::string(">1<"), std::string("1000001")}) {
            std::string to = from;
            const std::string number = std::to_string(build);
            if (from == "1.1")
                to = "1." + number;
            else if (from == "(1)")
                to = "(" + number + ")";
            else if (from == "-1.zip")
                to = "-" + number + ".zip";
            else if (from == ">1<")
                to = ">" + number + "<";
            else
                to = std::to_string(1000000 + build);
            for (auto at = copy.find(from); at != std::string::npos; at = copy.find(from, at + to.size()))
                copy.replace(at, from.size(), to);
        }
        items += copy;
    }
    return one.substr(0, begin) + items + one.substr(end);
}

double best(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

/// Runs `work` `runs` times in a child and prints the best of the times it reports (in
/// seconds, of its own timed part) and the child's peak memory.
bench::Measurement measured(const char* name, int runs, const std::function<double()>& work) {
    const fs::path report = fs::temp_directory_path() / ("tarvo-appcast-bench-" + std::to_string(::getpid()));
    const bench::Measurement m = bench::measureInChild([&] {
        try {
            std::vector<double> times;
            for (int i = 0; i < runs; ++i)
                times.push_back(work());
            std::ofstream(report) << best(times);
            return 0;
        } catch (const std::exception& error) {
            fmt::print(stderr, "{}: {}\n", name, error.what());
            return 1;
        }
    });
    double seconds = 0;
    std::ifstream(report) >> seconds;
    fs::remove(report);
    if (m.succeeded)
        fmt::print("{:<44} {:8.3f} s {:9.1f} MiB peak\n", name, seconds, m.peakMiB);
    else
        fmt::print("{:<44} FAILED\n", name);
    bench::Measurement result = m;
    result.seconds = seconds;
    return result;
}

/// The seconds that `work` takes.
double timed(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::stoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
    const fs::path dir = fs::temp_directory_path() / ("tarvo-appcast-edit-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string feed = makeFeed(count);
    std::ofstream(dir / "appcast.xml", std::ios::binary) << feed;
    std::ofstream(dir / "Bench.zip", std::ios::binary) << "package";
    fmt::print("feed: {} items, {:.1f} MB\n", count, static_cast<double>(feed.size()) / 1e6);

    const std::int64_t build = count + 1;
    const auto edit = measured("tarvo edit (parse, upsert, serialise)", runs, [&] {
        return timed([&] {
            const tarvo::AppcastEditor editor("Bench", base, true);
            tarvo::AppcastEditor::Parsed parsed = editor.parse(std::string_view(feed));
            const std::string written = editor.upsertItem(itemFor(build), std::move(parsed));
            if (written.size() < feed.size())
                std::abort();
        });
    });
    const tarvo::BundleInfo bundle{.url = tarvo::Url::fromFilePath((dir / "Bench.app").string(), true),
                                   .name = "Bench",
                                   .identifier = "com.example.bench",
                                   .minimumSystemVersion = "13.0",
                                   .version = build,
                                   .versionString = "1." + std::to_string(build)};
    const auto uploader = [&](const std::shared_ptr<MemoryStorage>& storage) {
        return tarvo::AppcastReleaseUploader(
            tarvo::App(
                tarvo::LocalApp{.bundleIdentifier = "com.example.bench",
                                .id = tarvo::Uuid::random(),
                                .name = "Bench",
                                .storage = tarvo::StorageConfiguration{tarvo::S3Configuration{
                                    .bucket = "bench", .region = "us-east-1", .publicBaseURL = base}}}),
            storage, base, true);
    };
    const auto upload = measured("tarvo release: upload's write and read-back", runs, [&] {
        auto storage = std::make_shared<MemoryStorage>(feed);
        auto releasing = uploader(storage);
        releasing.checkBeforePackaging(bundle, "zip");
        return timed([&] { releasing.upload(dir / "Bench.zip", bundle, itemFor(build).edSignature, {}); });
    });
    const auto check = measured("tarvo release: check before packaging", runs, [&] {
        auto storage = std::make_shared<MemoryStorage>(feed);
        auto releasing = uploader(storage);
        return timed([&] { releasing.checkBeforePackaging(bundle, "zip"); });
    });
    const double release = check.seconds + upload.seconds;
    if (check.succeeded && upload.succeeded)
        fmt::print("{:<44} {:8.3f} s\n", "tarvo release's feed work (both)", release);

    const fs::path script = fs::path(TARVO_BENCH_DIR) / "appcast-edit-lxml.py";
    const fs::path lxmlReport = dir / "lxml.txt";
    const auto lxml = bench::measureProgram({"sh", "-c",
                                             "/usr/bin/python3 '" + script.string() + "' '" +
                                                 (dir / "appcast.xml").string() + "' " +
                                                 std::to_string(runs) + " > '" + lxmlReport.string() + "'"});
    double lxmlEdit = 0, lxmlRelease = 0;
    std::ifstream(lxmlReport) >> lxmlEdit >> lxmlRelease;
    if (lxml.succeeded) {
        fmt::print("{:<44} {:8.3f} s {:9.1f} MiB peak\n", "lxml edit (parse, upsert, serialise)", lxmlEdit,
                   lxml.peakMiB);
        fmt::print("{:<44} {:8.3f} s\n", "lxml, the release's feed work", lxmlRelease);
    } else {
        fmt::print("{:<44} FAILED\n", "lxml (Debian's python3-lxml)");
    }
    // A figure is printed only when every step it compares ran to its end.
    const bool allRan = edit.succeeded && upload.succeeded && check.succeeded && lxml.succeeded;
    if (allRan && lxmlEdit > 0 && lxmlRelease > 0) {
        fmt::print("tarvo / lxml edit: edit {:.2f}, upload {:.2f}, release's feed work {:.2f}\n",
                   edit.seconds / lxmlEdit, upload.seconds / lxmlEdit, release / lxmlEdit);
        fmt::print(
            "tarvo / lxml doing the same: release's feed work {:.2f}; peak memory of the upload {:.2f}\n",
            release / lxmlRelease, upload.peakMiB / lxml.peakMiB);
    }
    fs::remove_all(dir);
    return allRan ? 0 : 1;
}
