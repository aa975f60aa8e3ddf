#pragma once

// Helpers that spell store bytes out by hand, so tests do not lean on the writer they check.

#include "DSStore/FinderStore.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::test {

using Bytes = std::vector<std::uint8_t>;

inline void putU32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void setU32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    if (bytes.size() < offset + 4)
        bytes.resize(offset + 4);
    for (int i = 0; i < 4; ++i)
        bytes[offset + std::size_t(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

inline std::uint32_t getU32(const Bytes& bytes, std::size_t offset) {
    return std::uint32_t(bytes.at(offset)) << 24 | std::uint32_t(bytes.at(offset + 1)) << 16 |
           std::uint32_t(bytes.at(offset + 2)) << 8 | bytes.at(offset + 3);
}

inline void putAscii(Bytes& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

/// A record as a node holds it, for an ASCII file name.
inline Bytes recordBytes(const std::string& asciiName, const std::string& type, const std::string& dataType,
                         const Bytes& payload) {
    Bytes bytes;
    putU32(bytes, std::uint32_t(asciiName.size()));
    for (char c : asciiName) {
        bytes.push_back(0);
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    putAscii(bytes, type);
    putAscii(bytes, dataType);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

/// A "blob" payload: length, then the bytes.
inline Bytes blobPayload(const Bytes& data) {
    Bytes bytes;
    putU32(bytes, std::uint32_t(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

inline FinderStore::Record blobRecord(const std::string& name, const std::string& type, std::size_t size,
                                      std::uint8_t fill = 0xAB) {
    return FinderStore::Record(name, FinderStore::RecordType(*FinderStore::FourCC::fromString(type)),
                               FinderStore::Value::data(Bytes(size, fill)));
}

/// Collects what a read reports without failing.
struct DiagnosticLog {
    std::vector<std::string> messages;
    DiagnosticLog() {
        FinderStore::setDiagnosticHandler(
            [this](const std::string& message) { messages.push_back(message); });
    }
    ~DiagnosticLog() { FinderStore::setDiagnosticHandler(nullptr); }
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;
};

} // namespace tarvo::test

namespace tarvo::test {

/// A store file laid out by hand: the header, the allocator block with its table, table of
/// contents and free lists, and blocks of bytes at given allocator offsets.
struct FileLayout {
    std::uint32_t allocatorOffset = 4096;
    std::uint32_t allocatorSize = 4096;
    std::uint32_t secondAllocatorOffset = 4096;
    std::uint32_t leadingWord = 1;
    std::string magic = "Bud1";
    std::optional<std::uint32_t> blockCount; // default: the number of addresses
    std::uint32_t reserved = 0;
    std::vector<std::uint32_t> addresses{0x100C, 0x25, 0x45};
    std::map<std::size_t, std::uint32_t> extraTableEntries; // index -> address, beyond the count
    std::optional<std::uint32_t> tocCount;                  // default: the number of entries
    std::vector<std::pair<std::string, std::uint32_t>> toc{{"DSDB", 1}};
    std::map<int, std::vector<std::uint32_t>> freeLists;
    std::map<std::uint32_t, Bytes> blocks; // allocator offset -> bytes
    std::optional<std::size_t> fileSize;   // default: up to the end of the allocator block

    Bytes build() const {
        Bytes file;
        putU32(file, leadingWord);
        putAscii(file, magic);
        putU32(file, allocatorOffset);
        putU32(file, allocatorSize);
        putU32(file, secondAllocatorOffset);
        file.resize(36);
        for (const auto& [offset, bytes] : blocks) {
            if (file.size() < 4 + offset + bytes.size())
                file.resize(4 + offset + bytes.size());
            std::copy(bytes.begin(), bytes.end(), file.begin() + 4 + offset);
        }
        Bytes allocator;
        std::uint32_t count = blockCount.value_or(std::uint32_t(addresses.size()));
        putU32(allocator, count);
        putU32(allocator, reserved);
        std::size_t table = count % 256 == 0 && count > 0 ? count : (count / 256 + 1) * 256;
        for (std::size_t i = 0; i < table; ++i) {
            auto extra = extraTableEntries.find(i);
            putU32(allocator, extra != extraTableEntries.end() ? extra->second
                              : i < addresses.size()           ? addresses[i]
                                                               : 0);
        }
        putU32(allocator, tocCount.value_or(std::uint32_t(toc.size())));
        for (const auto& [name, block] : toc) {
            allocator.push_back(static_cast<std::uint8_t>(name.size()));
            putAscii(allocator, name);
            putU32(allocator, block);
        }
        for (int k = 0; k < 32; ++k) {
            auto found = freeLists.find(k);
            putU32(allocator, found == freeLists.end() ? 0 : std::uint32_t(found->second.size()));
            if (found != freeLists.end())
                for (auto offset : found->second)
                    putU32(allocator, offset);
        }
        std::size_t start = 4 + std::size_t(allocatorOffset);
        if (file.size() < start + std::max<std::size_t>(allocator.size(), allocatorSize))
            file.resize(start + std::max<std::size_t>(allocator.size(), allocatorSize));
        std::copy(allocator.begin(), allocator.end(), file.begin() + std::ptrdiff_t(start));
        if (fileSize)
            file.resize(*fileSize);
        return file;
    }
};

/// A master block: root, height, record count, node count, page size.
inline Bytes masterBlock(std::uint32_t root, std::uint32_t height, std::uint32_t records, std::uint32_t nodes,
                         std::uint32_t page = 4096) {
    Bytes bytes;
    for (auto word : {root, height, records, nodes, page})
        putU32(bytes, word);
    return bytes;
}

/// A node: rightmost child (0 for a leaf), count, then entries already spelled out.
inline Bytes nodeBlock(std::uint32_t rightmost, std::uint32_t count, const std::vector<Bytes>& entries) {
    Bytes bytes;
    putU32(bytes, rightmost);
    putU32(bytes, count);
    for (const auto& entry : entries)
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    return bytes;
}

inline Bytes childEntry(std::uint32_t child, const Bytes& record) {
    Bytes bytes;
    putU32(bytes, child);
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

inline Bytes ilocRecord(const std::string& name) {
    return recordBytes(name, "Iloc", "blob", blobPayload(Bytes(8, 1)));
}

} // namespace tarvo::test
