/*
 * Runs an S3-compatible server as a child process and lets a test see what reached it. A
 * constructor starts the Node script or moto and returns once the port is known, so endpoint() can
 * be used at once; a start that fails throws. Both peers log to the file "requests" in logFolder_,
 * which requests() reads back into one common form. object() looks in the storage folder of the
 * own server but asks moto over HTTP. Call unavailable() first where a test should be skipped
 * rather than fail for want of moto.
 */
#include "support/S3Server.hpp"

#include "support/TestPaths.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace tarvo::test {

namespace {

// A file that is missing or cannot be opened gives an empty string, not an exception. startMoto()
// relies on this while it polls a log that the shell may not have created yet.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "a%20b" becomes "a b". A "%" with fewer than two characters after it is copied as it stands, so
// "a%2" is unchanged. The two characters must be hex digits: std::stoi throws when it finds no
// number in them.
std::string percentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

/// Every byte but the unreserved ones and "/" as %XX: the key stays exactly as it is.
std::string percentEncodedKey(const std::string& key) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    // The byte has to be unsigned: a negative char would be undefined for std::isalnum and would
    // index hex out of range. A space (0x20) becomes "%20" and the byte 0xC3 becomes "%C3".
    for (const unsigned char c : key) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

/// Where the tests' own server keeps a key: each "/"-separated part a folder, with the parts that
/// a path would fold away ("", ".", "..") and a leading "%" escaped.
std::string ownServerFileName(const std::string& key) {
    // "a//b/." becomes "a/%/b/%2E". A lone "%" can stand for an empty part because a real part
    // that begins with "%" gets "%25" there, so the two cannot collide. An empty last part adds
    // nothing: "a/" stays "a/", and the suffix that object() appends then becomes the file's whole
    // name in that folder.
    std::string name;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = key.find('/', start);
        const std::string part =
            key.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const bool last = slash == std::string::npos;
        if (part.empty())
            name += last ? "" : "%";
        else if (part == ".")
            name += "%2E";
        else if (part == "..")
            name += "%2E%2E";
        else
            name += part.starts_with('%') ? "%25" + part.substr(1) : part;
        if (last)
            return name;
        name += '/';
        start = slash + 1;
    }
}

// Trailing newlines are passed over first, so "a\nb\n\n" gives "b". Text that is empty or holds
// nothing but newlines gives "no message". For a Python traceback this is the line that names the
// error.
std::string lastLine(const std::string& text) {
    const auto end = text.find_last_not_of('\n');
    if (end == std::string::npos)
        return "no message";
    const auto start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

/// How to start moto's server, or why it cannot be: its own command where PATH has one that
/// runs, else the module of the python3 on PATH.
struct MotoCommand {
    // One of the two is filled: an empty argv means moto cannot be started, and missing then says
    // why.
    std::vector<std::string> argv;
    std::string missing;
};

const MotoCommand& motoCommand() {
    // The search runs child processes, so its result, success or failure, is kept for the life of
    // the process. A change of PATH after the first call has no effect.
    static const MotoCommand found = [] {
        const char* path = std::getenv("PATH");
        std::istringstream folders(path ? path : "");
        for (std::string folder; std::getline(folders, folder, ':');) {
            // An empty entry in PATH means the current folder.
            const auto program = std::filesystem::path(folder.empty() ? "." : folder) / "moto_server";
            if (::access(program.c_str(), X_OK) != 0)
                continue;
            // A version manager's stand-in is there even where its current interpreter lacks moto.
            if (runChild({program.string(), "--help"}, {.timeout = std::chrono::seconds(60)}).exitCode == 0)
                return MotoCommand{{program.string()}, {}};
            // The first executable moto_server ends the search, as it is the one a shell would
            // pick. If its --help fails, later folders are not tried and python3 gets its turn.
            break;
        }
        const ChildResult module =
            runChild({"python3", "-c", "import moto.server"}, {.timeout = std::chrono::seconds(60)});
        if (module.exitCode == 0)
            return MotoCommand{{"python3", "-m", "moto.server"}, {}};
        return MotoCommand{{},
                           "moto is not installed: neither moto_server on PATH runs nor python3 imports "
                           "moto.server (" +
                               lastLine(module.err) + ")"};
    }();
    return found;
}

} // namespace

std::string peerName(S3Server::Peer peer) { return peer == S3Server::Peer::moto ? "moto" : "own"; }

S3Server::S3Server(const std::vector<std::string>& buckets, ConditionalWrites conditionalWrites)
    : peer_(Peer::own), directory_("tarvo-s3"), logFolder_("tarvo-s3-log") {
    startOwn(buckets, conditionalWrites);
}

S3Server::S3Server(Peer peer, const std::vector<std::string>& buckets)
    : peer_(peer), directory_("tarvo-s3"), logFolder_("tarvo-s3-log") {
    if (peer == Peer::moto)
        startMoto(buckets);
    else
        startOwn(buckets, ConditionalWrites::honoured);
}

std::optional<std::string> S3Server::unavailable(Peer peer) {
    // The own server is reported as available without a check; if it cannot run, that shows as an
    // exception from the constructor.
    if (peer == Peer::own)
        return std::nullopt;
    const MotoCommand& command = motoCommand();
    return command.argv.empty() ? std::optional(command.missing) : std::nullopt;
}

void S3Server::startOwn(const std::vector<std::string>& buckets, ConditionalWrites conditionalWrites) {
    std::vector<std::string> argv = {"node",        (testsDir() / "support" / "s3rver.js").string(),
                                     "--directory", directory_.path().string(),
                                     "--log",       (logFolder_.path() / "requests").string()};
    for (const auto& bucket : buckets) {
        argv.push_back("--bucket");
        argv.push_back(bucket);
    }
    if (conditionalWrites == ConditionalWrites::honoured)
        argv.push_back("--conditional-writes");
    // child_ is declared after both folders, so it is destroyed before they are removed and the
    // server does not lose its files while it still runs.
    child_ = std::make_unique<BackgroundChild>(argv);
    const std::string marker = "listening on port ";
    auto line = child_->waitForLine(marker, std::chrono::seconds(30));
    if (!line) {
        // The short wait collects the error text of a server that has already ended. One that
        // still runs but printed no port yields the bare message.
        auto ended = child_->wait(std::chrono::milliseconds(100));
        throw std::runtime_error("the S3 server did not start" + (ended ? ": " + ended->err : std::string()));
    }
    // std::stoi stops at the first character that is not a digit, so text after the port does no
    // harm.
    port_ = std::stoi(line->substr(line->find(marker) + marker.size()));
}

void S3Server::startMoto(const std::vector<std::string>& buckets) {
    const MotoCommand& command = motoCommand();
    if (command.argv.empty())
        throw std::runtime_error(command.missing);
    // Its log goes to a file: it writes a line for every request, before the answer, which a
    // pipe nobody reads would soon stop.
    const auto log = logFolder_.path() / "requests";
    // The "sh" after the script becomes $0, so the log's path is $1 and, after shift, "$@" is
    // moto's command. Passing them as arguments spares any quoting of paths. With exec the server
    // takes the shell's place, so child_ stands for the server itself and not for a shell around
    // it.
    std::vector<std::string> argv = {"/bin/sh", "-c", "log=$1; shift; exec \"$@\" >>\"$log\" 2>&1", "sh",
                                     log.string()};
    argv.insert(argv.end(), command.argv.begin(), command.argv.end());
    // Port 0 lets the system pick a free port; the number is then read from the log.
    argv.insert(argv.end(), {"-H", "127.0.0.1", "-p", "0"});
    child_ = std::make_unique<BackgroundChild>(argv);
    // A loaded machine can take several seconds to load its modules.
    const std::string marker = "Running on http://127.0.0.1:";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (port_ == 0) {
        const std::string text = readAll(log);
        if (const auto at = text.find(marker);
            at != std::string::npos && text.find('\n', at) != std::string::npos)
            port_ = std::stoi(text.substr(at + marker.size()));
        else if (child_->wait(std::chrono::milliseconds(50)) || std::chrono::steady_clock::now() > limit)
            throw std::runtime_error("moto's S3 server did not start: " + text);
    }
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(60));
    for (const auto& bucket : buckets) {
        const auto made = client.Put("/" + bucket, "", "application/octet-stream");
        if (!made || made->status != 200)
            throw std::runtime_error("moto did not create the bucket " + bucket);
    }
    // This must follow the last bucket's answer. Since moto logs a request before answering it,
    // the lines of the start and of the bucket PUTs are in the file by now, and requests() can
    // skip exactly that many. For the own server startLines_ stays 0.
    const std::string started = readAll(log);
    startLines_ = static_cast<std::size_t>(std::count(started.begin(), started.end(), '\n'));
}

std::vector<std::string> S3Server::requests() const {
    std::ifstream in(logFolder_.path() / "requests");
    std::vector<std::string> lines;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        if (number++ < startLines_)
            continue; // the server's start and the buckets made then
        if (peer_ == Peer::own) {
            lines.push_back(line);
            continue;
        }
        // 127.0.0.1 - - [date] "PUT /bucket/key?query HTTP/1.1" 200 -
        const auto open = line.find('"');
        const auto close = line.rfind(" HTTP/");
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        const std::string request = line.substr(open + 1, close - open - 1);
        // The query is cut off before decoding, or a "%3F" in a key would turn into "?" and cut
        // the key short. A line with "PUT /test-bucket/a%20b?x=1 HTTP/1.1" ends up as "PUT
        // /test-bucket/a b".
        const std::string target = request.substr(0, request.find('?'));
        const auto space = target.find(' ');
        if (space == std::string::npos || target.compare(space + 1, 1, "/") != 0)
            continue;
        lines.push_back(target.substr(0, space + 1) + percentDecoded(target.substr(space + 1)));
    }
    return lines;
}

std::optional<std::string> S3Server::object(const std::string& key, const std::string& bucket) const {
    // The own server's object is read straight from disk, which adds nothing to requests(). The
    // GET sent to moto below is logged like any other request, so take requests() before object()
    // when the exact list matters.
    if (peer_ == Peer::own) {
        const auto file = directory_.path() / bucket / (ownServerFileName(key) + "._S3rver_object");
        if (!std::filesystem::exists(file))
            return std::nullopt;
        return readAll(file);
    }
    // Unsigned reads of objects are refused; any signature is taken.
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(60));
    const auto answer = client.Get(
        "/" + bucket + "/" + percentEncodedKey(key),
        {{"Authorization", std::string("AWS4-HMAC-SHA256 Credential=") + accessKeyId +
                               "/20260101/us-east-1/s3/aws4_request, SignedHeaders=host, Signature=0"}});
    if (!answer)
        throw std::runtime_error("moto did not answer a read of " + key);
    // Just a 404 counts as "no such object". No answer or another status throws, so a broken
    // server is not mistaken for a missing key.
    if (answer->status == 404)
        return std::nullopt;
    if (answer->status != 200)
        throw std::runtime_error("moto answered " + std::to_string(answer->status) + " to a read of " + key);
    return answer->body;
}

std::string S3Server::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

} // namespace tarvo::test
