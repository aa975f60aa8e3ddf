#include "Platform/MergedNames.hpp"

#include "Platform/Sodium.hpp"
#include "Platform/Unicode.hpp"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tarvo {
namespace fs = std::filesystem;
namespace {

bool isAscii(std::string_view text) {
    unsigned char any = 0;
    for (const char c : text)
        any |= static_cast<unsigned char>(c);
    return (any & 0x80) == 0;
}

/// Appends one name as a Mac volume compares it: letter case folded and canonical composition
/// ignored. ASCII, nearly every name, is folded in place; the rest through full Unicode folding.
/// Bytes that are not UTF-8 are compared as they are.
void appendFolded(std::string_view component, std::string& key) {
    if (isAscii(component)) {
        for (const char c : component)
            key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else if (!utf8ToUtf16(component)) {
        key += component;
    } else {
        key += toNfc(caseFolded(toNfd(component)));
    }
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

std::size_t componentEnd(std::string_view path, std::size_t from) {
    return std::min(path.find('/', from), path.size());
}

} // namespace

VolumeNameTree::VolumeNameTree(const std::vector<std::string_view>& paths) : paths_(paths) {
    // Every path adds a name or more: room for them all at half load, so that the table is
    // rarely built again.
    ensureSodium();
    randombytes_buf(hashKey_.data(), hashKey_.size());
    nodes_.reserve(paths.size() + 1);
    nodes_.push_back(Node{none, 0, 0, none, 0, 0});
    slots_.assign(std::bit_ceil(std::max<std::size_t>(64, paths.size() * 2 + 2)), 0);
    // The nodes of the path before, one per component, and where each component ends: a path
    // walks down only from where it parts from that one.
    std::vector<std::uint32_t> chain;
    std::vector<std::size_t> ends;
    std::string key;
    std::string_view previous;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::string_view path = paths[index];
        const std::size_t same = commonPrefix(previous, path);
        std::size_t kept = 0;
        while (kept < ends.size() && ends[kept] <= same &&
               (ends[kept] == path.size() || path[ends[kept]] == '/'))
            ++kept;
        chain.resize(kept);
        ends.resize(kept);
        std::size_t start = kept == 0 ? 0 : ends.back() + 1;
        std::uint32_t node = kept == 0 ? root : chain.back();
        while (start < path.size()) {
            const std::size_t end = componentEnd(path, start);
            key.clear();
            appendFolded(path.substr(start, end - start), key);
            const std::size_t slot = slotOf(node, key);
            std::uint32_t next = slots_[slot] == 0 ? none : slots_[slot] - 1;
            if (next == none) {
                next = add(node, key, static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(start),
                           static_cast<std::uint32_t>(end));
            } else if (nameOf(nodes_[next]) != path.substr(start, end - start)) {
                const Node& named = nodes_[next];
                merged_ = std::pair{std::string(paths[named.spelledBy].substr(0, named.nameEnd)),
                                    std::string(path.substr(0, end))};
                return;
            }
            nodes_[node].hasChildren = true;
            node = next;
            chain.push_back(node);
            ends.push_back(end);
            start = end + 1;
        }
        if (node != root)
            nodes_[node].path = static_cast<std::uint32_t>(index);
        previous = path;
    }
}

std::string_view VolumeNameTree::keyOf(const Node& node) const {
    return std::string_view(keys_).substr(node.keyStart, node.keyLength);
}

std::string_view VolumeNameTree::nameOf(const Node& node) const {
    return paths_[node.spelledBy].substr(node.nameStart, node.nameEnd - node.nameStart);
}

std::size_t VolumeNameTree::slotOf(std::uint32_t parent, std::string_view key) const {
    const std::size_t mask = slots_.size() - 1;
    // Keyed with a secret of this tree: names made to collide would make every step a walk
    // through all the others.
    std::uint64_t hash = 0;
    crypto_shorthash(reinterpret_cast<unsigned char*>(&hash),
                     reinterpret_cast<const unsigned char*>(key.data()), key.size(), hashKey_.data());
    std::size_t slot = static_cast<std::size_t>(hash ^ (parent * 0x9e3779b97f4a7c15ull)) & mask;
    while (slots_[slot] != 0) {
        const Node& node = nodes_[slots_[slot] - 1];
        if (node.parent == parent && keyOf(node) == key)
            return slot;
        slot = (slot + 1) & mask;
    }
    return slot;
}

std::uint32_t VolumeNameTree::add(std::uint32_t parent, std::string_view key, std::uint32_t path,
                                  std::uint32_t start, std::uint32_t end) {
    if ((nodes_.size() + 1) * 2 > slots_.size())
        grow();
    const auto node = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(Node{parent, static_cast<std::uint32_t>(keys_.size()),
                          static_cast<std::uint32_t>(key.size()), path, start, end});
    keys_ += key;
    slots_[slotOf(parent, key)] = node + 1;
    return node;
}

void VolumeNameTree::grow() {
    slots_.assign(slots_.size() * 2, 0);
    for (std::uint32_t node = 1; node < nodes_.size(); ++node)
        slots_[slotOf(nodes_[node].parent, keyOf(nodes_[node]))] = node + 1;
}

std::uint32_t VolumeNameTree::child(std::uint32_t node, std::string_view component) const {
    if (node == none || component.empty())
        return none;
    std::string key;
    appendFolded(component, key);
    const std::size_t slot = slotOf(node, key);
    if (slots_[slot] == 0)
        return none;
    const std::uint32_t found = slots_[slot] - 1;
    return nameOf(nodes_[found]) == component ? found : none;
}

std::uint32_t VolumeNameTree::find(std::string_view path) const {
    if (path.empty())
        return none;
    std::uint32_t node = root;
    for (std::size_t start = 0; start <= path.size() && node != none;) {
        const std::size_t end = componentEnd(path, start);
        node = child(node, path.substr(start, end - start));
        start = end + 1;
    }
    return node;
}

std::optional<std::pair<std::string, std::string>>
firstMergedNames(const std::vector<std::string_view>& paths) {
    return VolumeNameTree(paths).firstMerged();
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
