// Builds ZIP archives from path tokens ("..", ".", "", "App.app", ...) as files, folders and
// symbolic links, unpacks them whole and reads single files out of them. Whatever the entries,
// nothing may appear outside the destination, and after a whole unpack that succeeded every
// link must resolve to something inside it.
//
// Input: a count byte, then per entry a kind byte (file, folder, link), a token count and
// tokens for the name, and for a link a token count and tokens for its target, for a file a
// length byte and that many bytes of data.

#include "TarvoCore/Services/ZipArchive.hpp"
#include "ZipFuzzSupport.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

constexpr std::array<const char*, 13> tokens{"a", "b",       "App.app", "Contents",  "Info.plist", "..", ".",
                                             "",  "outside", "x.app",   "Resources", "keep",       "/"};

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    std::string path() {
        const int count = next() % 4 + 1;
        std::string text;
        for (int i = 0; i < count; ++i)
            text += (i ? "/" : "") + std::string(tokens[next() % tokens.size()]);
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

bool writeArchive(const fs::path& file, Input& input) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        std::abort();
    const int count = input.next() % 8 + 1;
    for (int i = 0; i < count; ++i) {
        const int kind = input.next() % 3;
        const std::string name = input.path();
        std::string data;
        if (kind == 2) {
            data = input.path();
        } else if (kind == 0) {
            const int length = input.next() % 16;
            for (int j = 0; j < length; ++j)
                data += static_cast<char>(input.next());
        }
        zip_int64_t index = -1;
        if (kind == 1) {
            index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip does not free an empty buffer, so none is handed over.
            void* copy = data.empty() ? nullptr : std::malloc(data.size());
            if (copy)
                std::memcpy(copy, data.data(), data.size());
            zip_source_t* source = zip_source_buffer(archive, copy, data.size(), copy ? 1 : 0);
            index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0 && source)
                zip_source_free(source);
        }
        if (index < 0)
            continue; // a name libzip will not take, such as an empty one
        const mode_t mode = kind == 2 ? (S_IFLNK | 0777) : kind == 1 ? (S_IFDIR | 0755) : (S_IFREG | 0644);
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16);
    }
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tarvo::fuzz::Sandbox made("zip-fuzz");
    const fs::path& sandbox = made.folder;
    const fs::path &root = made.root, &extracted = made.extracted;

    Input input(data, size);
    const fs::path archive = sandbox / "archive.zip";
    if (writeArchive(archive, input)) {
        const auto before = itemsOf(sandbox, root);
        bool unpacked = false;
        refusedOrDone([&] {
            tarvo::ZipArchive::unzip(archive, root);
            unpacked = true;
        });
        if (unpacked) {
            const fs::path top = fs::canonical(root);
            for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
                 ++it) {
                if (!it->is_symlink())
                    continue;
                std::error_code error;
                const auto resolved = fs::canonical(it->path(), error);
                if (error || !isInside(resolved, top))
                    std::abort(); // a link that leads out of the folder, or nowhere
            }
        }
        refusedOrDone([&] {
            const tarvo::ZipArchive::Reader reader(archive);
            int n = 0;
            for (const auto& name : reader.topLevelNames()) {
                (void)reader.isFolder(name);
                reader.extractFile(fs::path(name) / "Contents/Info.plist", extracted / std::to_string(n++),
                                   1 << 20);
            }
        });
        const auto after = itemsOf(sandbox, root);
        std::set<std::string> added;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::inserter(added, added.begin()));
        for (const auto& item : added)
            if (!isInside(item, extracted))
                std::abort(); // written outside the destination
        std::ifstream kept(sandbox / "outside/keep");
        std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        if (text != "kept" || after.size() < before.size())
            std::abort();
    }
    std::error_code ignored;
    fs::remove_all(sandbox, ignored);
    return 0;
}
