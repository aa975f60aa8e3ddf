#include "Platform/MergedNames.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace tarvo {
namespace fs = std::filesystem;
namespace {

bool isAscii(std::string_view text) {
    unsigned char any = 0;
    for (const char c : text)
        any |= static_cast<unsigned char>(c);
    return (any & 0x80) == 0;
}

/// Appends the path's components as a Mac volume compares them (letter case folded, canonical
/// composition ignored), each followed by NUL: sorting these keys sorts the paths component by
/// component (NUL sorts before every byte a component holds). An ASCII path, nearly every one,
/// is folded in place; the other components through full Unicode folding. Bytes that are not
/// UTF-8 are compared as they are. Returns whether the key is the path byte for byte but for
/// case and separators (an ASCII path).
bool appendVolumeKey(std::string_view relative, std::string& keys) {
    if (isAscii(relative)) {
        const std::size_t start = keys.size();
        keys.append(relative);
        for (auto it = keys.begin() + static_cast<std::ptrdiff_t>(start); it != keys.end(); ++it) {
            const char c = *it;
            *it = c == '/' ? '\0' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        keys += '\0';
        return true;
    }
    std::size_t start = 0;
    while (start < relative.size()) {
        const auto end = std::min(relative.find('/', start), relative.size());
        const std::string_view component = relative.substr(start, end - start);
        if (isAscii(component)) {
            for (const char c : component)
                keys += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else if (!utf8ToUtf16(component)) {
            keys += component;
        } else {
            keys += toNfc(caseFolded(toNfd(component)));
        }
        keys += '\0';
        start = end + 1;
    }
    return false;
}

std::size_t commonPrefix(std::string_view a, std::string_view b) {
    const std::size_t size = std::min(a.size(), b.size());
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; at + 8 <= size; at += 8) {
            std::uint64_t x = 0, y = 0;
            std::memcpy(&x, a.data() + at, 8);
            std::memcpy(&y, b.data() + at, 8);
            if (x != y)
                return at + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
        }
    }
    while (at < size && a[at] == b[at])
        ++at;
    return at;
}

/// The first component the two paths spell differently while they fold it alike, as the two
/// paths up to it; nothing when there is none. Folding is a function of each component, so the
/// first component spelt differently is the only candidate: every one before it folds alike.
std::optional<std::pair<std::string, std::string>> mergedSpelling(std::string_view keyA,
                                                                  std::string_view keyB,
                                                                  std::string_view rawA,
                                                                  std::string_view rawB, bool bothAscii) {
    const std::size_t differ = commonPrefix(rawA, rawB);
    const auto endsComponent = [](std::string_view raw, std::size_t at) {
        return at == raw.size() || raw[at] == '/';
    };
    // The same path, or one path inside the other: no component spelt two ways.
    if (endsComponent(rawA, differ) && endsComponent(rawB, differ))
        return std::nullopt;
    const auto componentEnd = [](std::string_view raw, std::size_t from) {
        return std::min(raw.find('/', from), raw.size());
    };
    const std::size_t endA = componentEnd(rawA, differ);
    // Does the key share that component with the other, its NUL included? An ASCII key lies
    // byte for byte where its path does.
    const std::size_t shared = commonPrefix(keyA, keyB);
    if (bothAscii) {
        if (shared <= endA)
            return std::nullopt;
    } else {
        const auto component =
            std::count(rawA.begin(), rawA.begin() + static_cast<std::ptrdiff_t>(differ), '/');
        if (std::count(keyA.begin(), keyA.begin() + static_cast<std::ptrdiff_t>(shared), '\0') <= component)
            return std::nullopt;
    }
    return std::pair{std::string(rawA.substr(0, endA)),
                     std::string(rawB.substr(0, componentEnd(rawB, differ)))};
}

} // namespace

VolumeNameOrder::VolumeNameOrder(std::vector<std::string_view> paths) : paths_(std::move(paths)) {
    // Every key in one buffer: an archive of a hundred thousand names costs one block, not one
    // each.
    std::size_t total = 0;
    for (const auto path : paths_)
        total += path.size() + 1;
    keys_.reserve(total);
    ends_.reserve(paths_.size());
    ascii_.reserve(paths_.size());
    for (const auto path : paths_) {
        ascii_.push_back(appendVolumeKey(path, keys_));
        ends_.push_back(keys_.size());
    }
    sortKeys();
}

void VolumeNameOrder::sortKeys() {
    // Keys share long beginnings (every entry of an app begins "name.app\0contents\0"), so a
    // comparison of two keys reads far into both, in two places of a large buffer. Sorted instead
    // eight bytes at a time: each round sorts small (chunk, index) pairs that lie together, and
    // only the runs still alike go on to the next eight bytes. A key that ended reads as zero
    // bytes, which no key holds twice in a row, so it sorts before every longer one; keys alike
    // to their end stay in the given order (the index breaks the tie).
    struct Item {
        std::uint64_t chunk;
        std::size_t index;
    };
    std::vector<Item> items(paths_.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].index = i;
    const auto chunkAt = [&](std::size_t index, std::size_t depth) {
        const std::string_view k = key(index);
        std::uint64_t chunk = 0;
        if (depth + 8 <= k.size()) {
            std::memcpy(&chunk, k.data() + depth, 8);
            return std::endian::native == std::endian::little ? __builtin_bswap64(chunk) : chunk;
        }
        for (std::size_t i = 0; i < 8; ++i)
            chunk = (chunk << 8) | (depth + i < k.size() ? static_cast<unsigned char>(k[depth + i]) : 0u);
        return chunk;
    };
    struct Run {
        std::size_t begin, end, depth;
    };
    // What every key begins with decides nothing: found in one pass through the buffer, in the
    // order the keys lie in it.
    std::size_t shared = items.empty() ? 0 : key(0).size();
    for (std::size_t i = 1; i < items.size() && shared > 0; ++i)
        shared = std::min(shared, commonPrefix(key(0), key(i)));
    std::vector<Run> pending;
    if (items.size() > 1)
        pending.push_back({0, items.size(), shared});
    while (!pending.empty()) {
        const Run run = pending.back();
        pending.pop_back();
        bool alike = true;
        for (std::size_t i = run.begin; i < run.end; ++i) {
            items[i].chunk = chunkAt(items[i].index, run.depth);
            alike = alike && items[i].chunk == items[run.begin].chunk;
        }
        // A run comes in the given order: when the chunk tells none apart, it stays so.
        if (!alike)
            std::sort(items.begin() + static_cast<std::ptrdiff_t>(run.begin),
                      items.begin() + static_cast<std::ptrdiff_t>(run.end), [](const Item& a, const Item& b) {
                          return a.chunk != b.chunk ? a.chunk < b.chunk : a.index < b.index;
                      });
        for (std::size_t first = run.begin; first < run.end;) {
            std::size_t last = first + 1;
            bool longer = key(items[first].index).size() > run.depth + 8;
            for (; last < run.end && items[last].chunk == items[first].chunk; ++last)
                longer = longer || key(items[last].index).size() > run.depth + 8;
            if (last - first > 1 && longer)
                pending.push_back({first, last, run.depth + 8});
            first = last;
        }
    }
    order_.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        order_[i] = items[i].index;
}

std::string_view VolumeNameOrder::key(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(keys_).substr(begin, ends_[index] - begin);
}

std::optional<std::pair<std::string, std::string>> VolumeNameOrder::firstMerged() const {
    // Ordered by their folded form, any two names that share folded folders have every name
    // between them share those too, so comparing neighbours finds every such pair.
    for (std::size_t i = 1; i < order_.size(); ++i) {
        const std::size_t a = order_[i - 1], b = order_[i];
        if (auto spelling = mergedSpelling(key(a), key(b), paths_[a], paths_[b], ascii_[a] && ascii_[b]))
            return spelling;
    }
    return std::nullopt;
}

std::size_t VolumeNameOrder::upperBound(std::string_view path) const {
    std::string wanted;
    appendVolumeKey(path, wanted);
    return upperBoundOfKey(wanted);
}

std::size_t VolumeNameOrder::upperBoundOfKey(std::string_view wanted) const {
    const auto found = std::upper_bound(order_.begin(), order_.end(), wanted,
                                        [&](std::string_view k, std::size_t i) { return k < key(i); });
    return static_cast<std::size_t>(found - order_.begin());
}

void VolumeNameOrder::appendKey(std::string_view path, std::string& key) { appendVolumeKey(path, key); }

std::optional<std::pair<std::string, std::string>>
firstMergedNames(const std::vector<std::string_view>& paths) {
    return VolumeNameOrder(paths).firstMerged();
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
