/*
 * Looks up CNAME records through c-ares, driving its asynchronous channel from a blocking loop.
 * The constructor prepares the library and a channel; cname starts a query whose callback fills an
 * Answer on the caller's stack, then polls the channel's sockets until that Answer is marked done.
 * The raw reply is then walked record by record, with each length checked before it is read.
 */
#include "Platform/DnsResolver.hpp"

#include <ares.h>
#include <poll.h>

#include <mutex>
#include <string_view>
#include <vector>

namespace tarvo {

namespace {

constexpr int classInternet = 1;
constexpr int typeCname = 5;

void initialiseLibrary() {
    static std::once_flag once;
    // The status outlives the single initialisation, so that after a failure later resolvers throw
    // too instead of using an unready library.
    static int status = ARES_SUCCESS;
    std::call_once(once, [] { status = ares_library_init(ARES_LIB_INIT_ALL); });
    if (status != ARES_SUCCESS)
        throw DnsError(ares_strerror(status));
}

struct Answer {
    bool done = false;
    int status = ARES_SUCCESS;
    std::string reply;
};

// Runs inside ares_query or ares_process_fd, on the thread in cname. The buffer belongs to c-ares
// and is valid only during the call, so the bytes are copied.
void received(void* arg, int status, int /*timeouts*/, unsigned char* buffer, int length) {
    auto* answer = static_cast<Answer*>(arg);
    answer->done = true;
    answer->status = status;
    if (status == ARES_SUCCESS && buffer && length > 0)
        answer->reply.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// DNS numbers are big-endian: bytes 0x01 0x2C read as 300.
unsigned readShort(const unsigned char* at) { return (unsigned(at[0]) << 8) | at[1]; }

/// Reads the (possibly compressed) name at `offset` and moves `offset` past it.
std::string expandName(const std::string& reply, std::size_t& offset) {
    const auto* begin = reinterpret_cast<const unsigned char*>(reply.data());
    char* name = nullptr;
    long used = 0;
    // The whole reply is passed along with the start position because a compressed name points
    // back to earlier bytes. `used` counts the encoded bytes at the offset, not the expanded
    // length, so a name that is just a pointer advances by 2.
    const int status = ares_expand_name(begin + offset, begin, static_cast<int>(reply.size()), &name, &used);
    if (status != ARES_SUCCESS)
        throw DnsError("Malformed DNS reply");
    std::string result(name);
    ares_free_string(name);
    offset += static_cast<std::size_t>(used);
    return result;
}

/// The target of the first CNAME record in the answer section; nothing when there is none.
std::optional<std::string> firstCname(const std::string& reply) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(reply.data());
    auto need = [&](std::size_t offset, std::size_t count) {
        if (offset + count > reply.size())
            throw DnsError("Malformed DNS reply");
    };
    // The fixed header is 12 bytes, with the question count at byte 4 and the answer count at byte
    // 6.
    need(0, 12);
    const unsigned questions = readShort(bytes + 4);
    const unsigned answers = readShort(bytes + 6);
    std::size_t offset = 12;
    for (unsigned i = 0; i < questions; ++i) {
        expandName(reply, offset);
        need(offset, 4);
        // Each question's name is followed by a 2-byte type and a 2-byte class.
        offset += 4;
    }
    for (unsigned i = 0; i < answers; ++i) {
        expandName(reply, offset);
        // After the name come type (2), class (2), time to live (4) and data length (2), which
        // puts the length at byte 8 of these 10.
        need(offset, 10);
        const unsigned type = readShort(bytes + offset);
        const unsigned length = readShort(bytes + offset + 8);
        offset += 10;
        need(offset, length);
        if (type == typeCname) {
            std::size_t target = offset;
            return expandName(reply, target);
        }
        offset += length;
    }
    return std::nullopt;
}

} // namespace

struct DnsResolver::Channel {
    ares_channel channel = nullptr;
    // Also runs when the resolver's constructor throws after the channel was opened, since
    // channel_ is by then a complete member.
    ~Channel() {
        if (channel)
            ares_destroy(channel);
    }
};

DnsResolver::DnsResolver(std::optional<Server> server, std::chrono::milliseconds timeout)
    : channel_(std::make_unique<Channel>()) {
    initialiseLibrary();
    ares_options options{};
    options.timeout = static_cast<int>(timeout.count());
    options.tries = 2;
    int status = ares_init_options(&channel_->channel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
    if (status != ARES_SUCCESS) {
        // Keeps the destructor from handing a channel that was never set up to ares_destroy.
        channel_->channel = nullptr;
        throw DnsError(ares_strerror(status));
    }
    if (server) {
        const std::string list = server->address + ":" + std::to_string(server->port);
        status = ares_set_servers_ports_csv(channel_->channel, list.c_str());
        if (status != ARES_SUCCESS)
            throw DnsError(ares_strerror(status));
    }
}

// Defined here because unique_ptr needs the complete Channel type to delete it.
DnsResolver::~DnsResolver() = default;

std::optional<std::string> DnsResolver::cname(const std::string& name) {
    Answer answer;
    // The callback may run before this returns, for instance on a name that cannot be encoded; the
    // loop is then skipped.
    ares_query(channel_->channel, name.c_str(), classInternet, typeCname, received, &answer);
    // poll rather than select: a program with many open files may hold descriptors that
    // select cannot watch.
    while (!answer.done) {
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int mask = ares_getsock(channel_->channel, sockets, ARES_GETSOCK_MAXNUM);
        // Rebuilt each round, since c-ares may open or close sockets while it processes events.
        std::vector<pollfd> watched;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(mask, i))
                events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(mask, i))
                events |= POLLOUT;
            if (events)
                watched.push_back({sockets[i], events, 0});
        }
        // With no socket to wait on, poll could block without end, so the loop stops and the
        // lookup is reported as unfinished.
        if (watched.empty())
            break;
        timeval wait{};
        const timeval* until = ares_timeout(channel_->channel, nullptr, &wait);
        // -1 makes poll wait without limit when c-ares has no timer pending; 2 s and 500000 µs
        // become 2500.
        const int milliseconds = until ? static_cast<int>(until->tv_sec * 1000 + until->tv_usec / 1000) : -1;
        const int ready = ::poll(watched.data(), watched.size(), milliseconds);
        if (ready <= 0) {
            // Time-outs and retries are c-ares's to decide.
            ares_process_fd(channel_->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
            continue;
        }
        for (const pollfd& entry : watched) {
            // Errors and hang-ups count as readable so that c-ares meets the failure on its next
            // read and can move on.
            const bool readable = entry.revents & (POLLIN | POLLERR | POLLHUP);
            const bool writable = entry.revents & POLLOUT;
            ares_process_fd(channel_->channel, readable ? entry.fd : ARES_SOCKET_BAD,
                            writable ? entry.fd : ARES_SOCKET_BAD);
        }
    }
    if (!answer.done)
        throw DnsError("DNS lookup did not finish");
    // Tested before the general failure, because a name without this record is a normal result.
    if (answer.status == ARES_ENODATA)
        return std::nullopt;
    if (answer.status != ARES_SUCCESS)
        throw DnsError(ares_strerror(answer.status));
    // A successful reply can still hold no CNAME record, which gives the same empty result.
    return firstCname(answer.reply);
}

} // namespace tarvo
