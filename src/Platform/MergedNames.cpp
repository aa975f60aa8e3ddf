#include "Platform/MergedNames.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>
#include <numeric>

namespace tarvo {
namespace fs = std::filesystem;
namespace {

/// One component as a Mac volume compares names: letter case folded and canonical composition
/// ignored. Bytes that are not UTF-8 are compared as they are.
void appendFolded(std::string_view component, std::string& key) {
    if (std::all_of(component.begin(), component.end(), [](char c) { return (c & 0x80) == 0; })) {
        for (char c : component)
            key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return;
    }
    if (!utf8ToUtf16(component)) {
        key += component;
        return;
    }
    key += toNfc(caseFolded(toNfd(component)));
}

/// Appends the path's components folded, each followed by NUL: sorting these strings sorts the
/// paths component by component (NUL sorts before every byte a component holds).
void appendVolumeKey(std::string_view relative, std::string& keys) {
    std::size_t start = 0;
    while (start < relative.size()) {
        const auto end = std::min(relative.find('/', start), relative.size());
        appendFolded(relative.substr(start, end - start), keys);
        keys += '\0';
        start = end + 1;
    }
}

/// The first folded component the two paths share whose spellings differ, as the two paths
/// up to it; nothing when every shared component is spelt alike.
std::optional<std::pair<std::string, std::string>>
mergedSpelling(std::string_view keyA, std::string_view keyB, std::string_view rawA, std::string_view rawB) {
    std::size_t key = 0, atA = 0, atB = 0;
    while (key < keyA.size() && key < keyB.size()) {
        const auto keyEnd = keyA.find('\0', key);
        if (keyB.substr(key, keyEnd + 1 - key) != keyA.substr(key, keyEnd + 1 - key))
            return std::nullopt;
        const auto endA = std::min(rawA.find('/', atA), rawA.size());
        const auto endB = std::min(rawB.find('/', atB), rawB.size());
        if (rawA.substr(atA, endA - atA) != rawB.substr(atB, endB - atB))
            return std::pair{std::string(rawA.substr(0, endA)), std::string(rawB.substr(0, endB))};
        key = keyEnd + 1;
        atA = endA + 1;
        atB = endB + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::pair<std::string, std::string>>
firstMergedNames(const std::vector<std::string_view>& paths) {
    // Every key in one buffer: an archive of a hundred thousand names costs one block, not one
    // each.
    std::size_t total = 0;
    for (const auto path : paths)
        total += path.size() + 1;
    std::string buffer;
    buffer.reserve(total);
    std::vector<std::size_t> ends;
    ends.reserve(paths.size());
    for (const auto path : paths) {
        appendVolumeKey(path, buffer);
        ends.push_back(buffer.size());
    }
    const auto key = [&](std::size_t index) {
        const std::size_t begin = index == 0 ? 0 : ends[index - 1];
        return std::string_view(buffer).substr(begin, ends[index] - begin);
    };
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Ordered by their folded form, any two names that share folded folders have every name
    // between them share those too, so comparing neighbours finds every such pair. Stable, so
    // that of two names folded alike the earlier one is told first.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    for (std::size_t i = 1; i < order.size(); ++i)
        if (auto spelling =
                mergedSpelling(key(order[i - 1]), key(order[i]), paths[order[i - 1]], paths[order[i]]))
            return spelling;
    return std::nullopt;
}

std::string mergedNamesText(const std::pair<std::string, std::string>& names) {
    return "\"" + names.first + "\" and \"" + names.second +
           "\" would be one name on a Mac, which ignores letter case and how accented letters are encoded";
}

void refuseMergedNamesIn(const fs::path& folder) {
    // The folder's own name is one name, whatever it holds; what is inside it is compared.
    std::vector<std::string> relatives;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        relatives.push_back(it->path().lexically_relative(folder).generic_string());
    // In byte order, not the order the folder lists them in, so that the text is the same on
    // every run.
    std::sort(relatives.begin(), relatives.end());
    const std::vector<std::string_view> paths(relatives.begin(), relatives.end());
    if (const auto names = firstMergedNames(paths))
        throw MergedNamesError("The app " + folder.string() + " is refused: " + mergedNamesText(*names) +
                               ". Rename one of them and build it again.");
}

} // namespace tarvo
