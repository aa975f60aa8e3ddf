/*
 * Opens a ZIP archive, checks its central directory and then streams the contents of single
 * entries. The Directory constructor finds the end record at the tail of the file, follows it to a
 * zip64 record if there is one, loads the directory into one buffer and turns it into entries
 * whose names are views. A Data object later goes from an entry to its local header and hands out
 * the stored or inflated bytes piece by piece. Both sides share the file descriptor through
 * positional reads, and both use directoryOffset_ as the upper bound for entry data, so it must be
 * set before entries are parsed.
 */
#include "TarvoCore/Services/ZipDirectory.hpp"

#include "Platform/Utf8.hpp"
#include "TarvoCore/Services/ZipArchive.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::ZipArchive {
namespace fs = std::filesystem;
namespace {

// Signatures are compared as little-endian numbers: the file bytes 50 4b 01 02 read as 0x02014b50.
constexpr std::uint32_t entrySignature = 0x02014b50;
constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t end64Signature = 0x06064b50;
constexpr std::uint32_t locatorSignature = 0x07064b50;
// These lengths cover only the fixed part of a record. Names, extra fields and comments follow it,
// and their lengths are read from the record itself.
constexpr std::size_t entryLength = 46;
constexpr std::size_t localLength = 30;
constexpr std::size_t endLength = 22;
constexpr std::size_t locatorLength = 20;
constexpr std::size_t end64Length = 56;
constexpr std::uint16_t zip64Field = 0x0001;
constexpr std::uint16_t unicodePathField = 0x7075;
constexpr std::uint16_t utf8Flag = 0x0800;

// Builds the number from its highest byte down, so the result depends neither on the machine's
// byte order nor on alignment. For 50 4b 01 02 the value grows 0x02, 0x0201, 0x02014b, 0x02014b50.
// The caller must have checked that the bytes exist.
std::uint64_t little(const unsigned char* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}
std::uint16_t u16(const unsigned char* at) { return static_cast<std::uint16_t>(little(at, 2)); }
std::uint32_t u32(const unsigned char* at) { return static_cast<std::uint32_t>(little(at, 4)); }
std::uint64_t u64(const unsigned char* at) { return little(at, 8); }

// The bytes must be unsigned before little() combines them: a negative char would be sign-extended
// and overwrite the higher bits.
const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// What old writers meant by a name that is not UTF-8: the characters of code page 437,
// control codes read as the symbols that code page draws for them.
constexpr std::array<std::uint16_t, 32> lowCodePage = {
    0x0000, 0x263a, 0x263b, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25d8, 0x25cb, 0x25d9,
    0x2642, 0x2640, 0x266a, 0x266b, 0x263c, 0x25ba, 0x25c4, 0x2195, 0x203c, 0x00b6, 0x00a7,
    0x25ac, 0x21a8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221f, 0x2194, 0x25b2, 0x25bc};
// Indexed by the byte less 0x80, so 0x81 takes element 1, 0x00fc.
constexpr std::array<std::uint16_t, 128> highCodePage = {
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7, 0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee,
    0x00ec, 0x00c4, 0x00c5, 0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9, 0x00ff, 0x00d6,
    0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192, 0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa,
    0x00ba, 0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510, 0x2514,
    0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c,
    0x2588, 0x2584, 0x258c, 0x2590, 0x2580, 0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4,
    0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229, 0x2261, 0x00b1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00f7, 0x2248, 0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0};

/// Printable ASCII and the three white-space controls that names were seen to hold.
bool isPlainAscii(unsigned char c) { return (c >= 0x20 && c <= 0x7f) || c == '\t' || c == '\n' || c == '\r'; }

/// Whether the name reads as UTF-8 rather than as code page 437.
bool readsAsUtf8(std::string_view name) {
    // A control code other than tab and line breaks marks a name of code page 437, whose
    // writers meant a symbol by it; the rest must be well-formed UTF-8 (an overlong form could
    // hide a "/" from the checks that look for one).
    for (const unsigned char c : name)
        if (c < 0x20 && !isPlainAscii(c))
            return false;
    return utf8::isValid(name);
}

// Handles codes up to 0xffff, which covers both code page tables; there is no four-byte form.
// 0x00e9 becomes c3 a9 in the second branch, and 0x2502 becomes e2 94 82 in the third.
void appendUtf8(std::uint32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// Maps each byte to one character. A tab or line break also becomes its symbol here, because the
// name as a whole was judged not to be UTF-8.
std::string fromCodePage(std::string_view name) {
    std::string out;
    // Two bytes per character is only an estimate; names with many three-byte symbols make the
    // string grow.
    out.reserve(name.size() * 2);
    for (const unsigned char c : name)
        appendUtf8(c < 0x20    ? lowCodePage[c]
                   : c == 0x7f ? 0x2302
                   : c < 0x80  ? c
                               : highCodePage[c - 0x80],
                   out);
    return out;
}

/// The data of the extra field `id`, when the fields are laid out well enough to find it.
std::optional<std::string_view> extraField(std::string_view extra, std::uint16_t id) {
    std::size_t at = 0;
    // `at` never passes the end of the fields, so the subtraction cannot wrap. One to three bytes
    // left over cannot hold a field header and end the search.
    while (extra.size() - at >= 4) {
        const std::uint16_t fieldId = u16(bytes(extra) + at);
        const std::uint16_t length = u16(bytes(extra) + at + 2);
        // A length that overruns the rest ends the search, as no later field could be located.
        // With 12 bytes in all, a first field may hold at most 8.
        if (length > extra.size() - at - 4)
            return std::nullopt;
        if (fieldId == id)
            return extra.substr(at + 4, length);
        at += 4 + length;
    }
    return std::nullopt;
}

// Used for names in error messages: control bytes become "?", so a name cannot break the line or
// send codes to a terminal. Bytes from 0x80 up pass unchanged.
std::string printable(std::string_view name) {
    std::string out;
    for (const char c : name)
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return out;
}

} // namespace

Directory::Directory(const fs::path& archive) : path_(archive) {
    // Not blocking: a FIFO in the archive's place must not wait for a writer before it is refused.
    file_ = FileDescriptor(::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file_) {
        // Saved at once, since building the message may itself change errno.
        const int error = errno;
        throw ZipArchiveError(fmt::format("The ZIP archive {} could not be opened: {}", archive.string(),
                                          std::generic_category().message(error)));
    }
    // The type and size are taken from the open descriptor, not from the path, so they describe
    // the very file that is read afterwards.
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw ZipArchiveError(fmt::format("The ZIP archive {} could not be opened: it is not a regular file",
                                          archive.string()));
    fileSize_ = static_cast<std::uint64_t>(info.st_size);
    readDirectory();
}

// Needs path_, which the constructor sets before anything can call this.
void Directory::fail(const std::string& why) const {
    throw ZipArchiveError(fmt::format("The ZIP archive {} could not be read: {}", path_.string(), why));
}

// Reads exactly `size` bytes or throws, going on after short reads and interrupted calls. The
// offset is passed with each call and the descriptor's own position is not used, so several Data
// objects can read from one Directory without disturbing each other.
void Directory::pread(void* out, std::size_t size, std::uint64_t offset) const {
    auto* to = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t got = ::pread(file_.get(), to, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(std::generic_category().message(errno));
        if (got == 0)
            fail("the file ended while it was read (was it changed meanwhile?)");
        to += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
}

void Directory::readDirectory() {
    if (fileSize_ < endLength)
        fail("it is not a ZIP archive (too short)");
    // The end record lies in the last 64 KiB, behind at most a comment of that size; the last one
    // whose comment fits is the archive's.
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize_, endLength + 0xffff + locatorLength);
    std::string tail(static_cast<std::size_t>(tailSize), '\0');
    pread(tail.data(), tail.size(), fileSize_ - tailSize);
    std::optional<std::size_t> end;
    // Goes backwards from the last place where a whole record fits. The decrement happens in the
    // test, so offset 0 is tried too: a tail of 22 bytes starts at 1 and looks at 0.
    for (std::size_t at = tail.size() - endLength + 1; at-- > 0;) {
        const auto* record = bytes(tail) + at;
        if (u32(record) == endSignature && endLength + u16(record + 20) <= tail.size() - at) {
            end = at;
            break;
        }
    }
    if (!end)
        fail("it is not a ZIP archive (no end of central directory record)");
    const auto* record = bytes(tail) + *end;
    const std::uint64_t endOffset = fileSize_ - tailSize + *end;
    std::uint64_t disk = u16(record + 4), directoryDisk = u16(record + 6);
    std::uint64_t onDisk = u16(record + 8), count = u16(record + 10);
    std::uint64_t size = u32(record + 12), offset = u32(record + 16);
    // The directory ends where the records after it begin.
    std::uint64_t limit = endOffset;
    // The locator, if present, sits directly before the end record. The length test comes first
    // because the pointer would otherwise step back before the buffer.
    if (*end >= locatorLength && u32(record - locatorLength) == locatorSignature) {
        const auto* locator = record - locatorLength;
        const std::uint64_t at = u64(locator + 8);
        if (u32(locator + 4) != 0 || u32(locator + 16) > 1)
            fail("it spans several disks, which is not supported");
        // Both tests avoid adding to an offset from the file, which could overflow. With the end
        // record at 1000 the locator starts at 980, so the zip64 record may start at 924 at the
        // latest.
        if (at > endOffset - locatorLength || endOffset - locatorLength - at < end64Length)
            fail("its zip64 end of central directory record lies outside the file");
        unsigned char wide[end64Length];
        pread(wide, sizeof wide, at);
        if (u32(wide) != end64Signature)
            fail("its zip64 end of central directory record is missing");
        // A value the short record holds in full must be the same in the long one.
        const auto widened = [&](std::uint64_t narrow, std::uint64_t marker, std::uint64_t value) {
            // A field filled with ones says that the value is in the long record. So 0xffff with
            // 70000 gives 70000, 5 with 5 gives 5, and 5 with 6 is refused.
            if (narrow != marker && narrow != value)
                fail("its zip64 end of central directory record disagrees with the short one");
            return value;
        };
        disk = widened(disk, 0xffff, u32(wide + 16));
        directoryDisk = widened(directoryDisk, 0xffff, u32(wide + 20));
        onDisk = widened(onDisk, 0xffff, u64(wide + 24));
        count = widened(count, 0xffff, u64(wide + 32));
        size = widened(size, 0xffffffff, u64(wide + 40));
        offset = widened(offset, 0xffffffff, u64(wide + 48));
        // The directory must now end before the zip64 record, not merely before the short one.
        limit = at;
    }
    // Checked after widening, since the short fields may hold only markers.
    if (disk != 0 || directoryDisk != 0 || onDisk != count)
        fail("it spans several disks, which is not supported");
    // The first test keeps `limit - offset` from wrapping, and comparing with the difference
    // avoids an overflowing `offset + size`.
    if (offset > limit || size > limit - offset)
        fail(
            fmt::format("its central directory ({} bytes at offset {}) lies outside the file", size, offset));
    // Each entry takes at least its fixed part: a count beyond that is a lie.
    if (count > size / entryLength)
        fail(fmt::format("it declares {} entries, more than its central directory of {} bytes can hold",
                         count, size));
    // Must be set before readEntries, which measures each local header offset against it.
    directoryOffset_ = offset;
    readEntries(offset, size, count);
}

void Directory::readEntries(std::uint64_t offset, std::uint64_t size, std::uint64_t count) {
    // Every byte is read over: none needs clearing first.
    buffer_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
    // The names of the entries point into this buffer, so it must stay in place and unchanged as
    // long as they are used.
    pread(buffer_.get(), static_cast<std::size_t>(size), offset);
    entries_.reserve(static_cast<std::size_t>(count));
    const std::string_view all(buffer_.get(), static_cast<std::size_t>(size));
    std::size_t at = 0;
    for (std::uint64_t index = 0; index < count; ++index) {
        // `at` stays within the buffer because each step below was checked against what remains,
        // so the subtraction cannot wrap.
        if (all.size() - at < entryLength || u32(bytes(all) + at) != entrySignature)
            fail(fmt::format("its central directory is damaged at entry {}", index));
        const auto* fixed = bytes(all) + at;
        const std::size_t nameLength = u16(fixed + 28), extraLength = u16(fixed + 30),
                          commentLength = u16(fixed + 32);
        // The three lengths are 16-bit values, so their sum is at most 196605 and cannot overflow.
        if (all.size() - at - entryLength < nameLength + extraLength + commentLength)
            fail(fmt::format("its central directory ends inside entry {}", index));
        const std::string_view stored = all.substr(at + entryLength, nameLength);
        const std::string_view extra = all.substr(at + entryLength + nameLength, extraLength);
        DirectoryEntry entry;
        entry.system = static_cast<std::uint8_t>(u16(fixed + 4) >> 8);
        entry.flags = u16(fixed + 8);
        entry.method = u16(fixed + 10);
        entry.crc = u32(fixed + 16);
        entry.compressedSize = u32(fixed + 20);
        entry.size = u32(fixed + 24);
        entry.externalAttributes = u32(fixed + 38);
        entry.localHeaderOffset = u32(fixed + 42);
        const std::uint16_t startDisk = u16(fixed + 34);

        // Values too large for their field are in the zip64 field, in this order.
        if (entry.size == 0xffffffff || entry.compressedSize == 0xffffffff ||
            entry.localHeaderOffset == 0xffffffff || startDisk == 0xffff) {
            const auto wide = extraField(extra, zip64Field);
            std::size_t used = 0;
            const auto take = [&](std::uint64_t& value) {
                // `used` counts the bytes already taken and never exceeds the field's size. A
                // missing field and one that is too short fail alike.
                if (!wide || wide->size() - used < 8)
                    fail(fmt::format("entry {} lacks the zip64 field its sizes need", printable(stored)));
                value = u64(bytes(*wide) + used);
                used += 8;
            };
            // Only marked values are present in the field, packed without gaps. If the offset
            // alone is marked, it is the first 8 bytes; if all three are, it is at byte 16.
            for (auto* value : {&entry.size, &entry.compressedSize, &entry.localHeaderOffset})
                if (*value == 0xffffffff)
                    take(*value);
        }
        // Room for the fixed local header must remain before the directory: with the directory at
        // 100, an entry may start at 70 at most. Data relies on this when it reads the header.
        if (entry.localHeaderOffset > directoryOffset_ ||
            directoryOffset_ - entry.localHeaderOffset < localLength)
            fail(fmt::format("entry {} starts outside the archive's data", printable(stored)));

        if (stored.find('\0') != std::string_view::npos)
            fail(fmt::format("entry {} has a NUL in its name", printable(stored)));
        const bool utf8 = readsAsUtf8(stored);
        if ((entry.flags & utf8Flag) && !utf8)
            fail(fmt::format("entry {} is marked as UTF-8 but its name is not", printable(stored)));
        // The stored bytes are the default. A Unicode path field replaces them if its version byte
        // is 1, its CRC-32 matches the stored name and the text after those 5 bytes is acceptable;
        // it takes precedence over the code page reading.
        entry.name = stored;
        // A Unicode path field counts only for the name it was written for.
        if (const auto unicode = extraField(extra, unicodePathField);
            unicode && unicode->size() >= 5 && bytes(*unicode)[0] == 1 &&
            u32(bytes(*unicode) + 1) == ::crc32(0, bytes(stored), static_cast<uInt>(stored.size())) &&
            readsAsUtf8(unicode->substr(5)) && unicode->substr(5).find('\0') == std::string_view::npos)
            entry.name = unicode->substr(5);
        else if (!utf8)
            entry.name = decoded_.emplace_back(fromCodePage(stored));
        entries_.push_back(entry);
        at += entryLength + nameLength + extraLength + commentLength;
    }
    // Bytes left over would be entries that another reader may see and this one would not check.
    if (at != all.size())
        fail(fmt::format("its central directory holds more than the {} entries it declares", count));
}

// The zeroed stream makes zlib use its default allocator. `started` is set only after a successful
// inflateInit2, so the destructor does not end a stream that was never set up.
struct Directory::Data::Inflater {
    z_stream stream{};
    bool started = false;
    ~Inflater() {
        if (started)
            inflateEnd(&stream);
    }
};

// Keeps references to both arguments, so the directory and the entry must outlive this object.
// Unsupported entries are refused here, before a byte is read: flag bit 0 marks encryption, and
// only method 0 (stored) and 8 (deflate) pass.
Directory::Data::Data(const Directory& directory, const DirectoryEntry& entry)
    : directory_(directory), entry_(entry) {
    const auto quoted = printable(entry.name);
    if (entry.flags & 0x0001)
        directory.fail(fmt::format("entry {} is encrypted, which is not supported", quoted));
    if (entry.method != 0 && entry.method != 8)
        directory.fail(
            fmt::format("entry {} is compressed by method {}, which is not supported", quoted, entry.method));
    unsigned char local[localLength];
    directory.pread(local, sizeof local, entry.localHeaderOffset);
    if (u32(local) != localSignature)
        directory.fail(fmt::format("the local header of entry {} is missing", quoted));
    // The name and extra lengths come from the local header, because its extra fields may differ
    // in length from those in the central directory.
    const std::uint64_t start = entry.localHeaderOffset + localLength + u16(local + 26) + u16(local + 28);
    if (start > directory.directoryOffset_ || directory.directoryOffset_ - start < entry.compressedSize)
        directory.fail(fmt::format("the data of entry {} runs past the archive's data", quoted));
    position_ = start;
    end_ = start + entry.compressedSize;
    // Must not be empty: refill() reads at most this much at a time.
    input_.resize(1 << 16);
    if (entry.method == 8) {
        inflater_ = std::make_unique<Inflater>();
        // Negative window bits select raw deflate data, which is what a ZIP entry holds, without
        // zlib's header and checksum.
        if (inflateInit2(&inflater_->stream, -MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
        inflater_->started = true;
    }
}

// Defined here because destroying the unique_ptr needs the complete Inflater, which the header
// only declares.
Directory::Data::~Data() = default;

// Overwrites the buffer, so it may be called only once the input is used up. Compressed data of
// 100000 bytes arrives as 65536 and then 34464.
void Directory::Data::refill() {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(input_.size(), end_ - position_));
    directory_.pread(input_.data(), chunk, position_);
    position_ += chunk;
    inputAt_ = 0;
    inputEnd_ = chunk;
}

std::size_t Directory::Data::read(char* out, std::size_t capacity) {
    // A capacity of 0 also returns 0, which then does not mean that the end was reached or that
    // the checks have run.
    if (finished_ || capacity == 0)
        return 0;
    std::size_t got = 0;
    if (!inflater_) {
        if (inputAt_ == inputEnd_ && position_ < end_)
            refill();
        // Stored data is handed out from one buffer filling at a time, so a call may return less
        // than `capacity` before the end.
        got = std::min(capacity, inputEnd_ - inputAt_);
        std::memcpy(out, input_.data() + inputAt_, got);
        inputAt_ += got;
        // The end of stored data shows only in a call that finds nothing more, so the checks below
        // run in that extra call.
        finished_ = got == 0;
    } else {
        auto& stream = inflater_->stream;
        // Inflate may use up input without giving output, for instance within a block header.
        // Looping until there is a byte or the end keeps 0 from being returned too early.
        while (got == 0 && !finished_) {
            if (inputAt_ == inputEnd_ && position_ < end_)
                refill();
            stream.next_in = input_.data() + inputAt_;
            stream.avail_in = static_cast<uInt>(inputEnd_ - inputAt_);
            stream.next_out = reinterpret_cast<Bytef*>(out);
            // Capped at 1 GiB so that a larger capacity is not cut off by the conversion to zlib's
            // 32-bit count.
            stream.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, 1u << 30));
            const int status = inflate(&stream, Z_NO_FLUSH);
            // Input that inflate left unread stays in the buffer for the next round or call.
            inputAt_ = inputEnd_ - stream.avail_in;
            got = static_cast<std::size_t>(reinterpret_cast<char*>(stream.next_out) - out);
            if (status == Z_STREAM_END)
                finished_ = true;
            else if (status == Z_BUF_ERROR && inputAt_ == inputEnd_ && position_ == end_)
                directory_.fail(fmt::format("the data of entry {} ends early", printable(entry_.name)));
            else if (status != Z_OK && status != Z_BUF_ERROR)
                directory_.fail(fmt::format("the data of entry {} is damaged", printable(entry_.name)));
        }
    }
    crc_ = static_cast<std::uint32_t>(
        ::crc32(crc_, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(got)));
    // Counted before the size test, so a call that passes the declared size throws instead of
    // returning its bytes.
    produced_ += got;
    // Never more than declared, whatever the stream would still give.
    if (produced_ > entry_.size)
        directory_.fail(fmt::format("entry {} holds more data than it declares", printable(entry_.name)));
    // Reached once, since `finished_` makes later calls return early. Inflated data may end in the
    // call that returns its last bytes, or in a further one if `out` was full first, so a caller
    // must read until 0 to have the CRC-32 and size checked.
    if (got == 0 || finished_) {
        finished_ = true;
        if (crc_ != entry_.crc)
            directory_.fail(fmt::format("CRC error in entry {}", printable(entry_.name)));
        if (produced_ != entry_.size)
            directory_.fail(fmt::format("entry {} holds {} bytes, not the {} it declares",
                                        printable(entry_.name), produced_, entry_.size));
    }
    return got;
}

} // namespace tarvo::ZipArchive
