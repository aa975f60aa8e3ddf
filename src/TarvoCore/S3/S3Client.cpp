/*
 * Sends S3 requests signed with AWS Signature Version 4 and turns refused answers and transport
 * failures into S3Error. Each operation builds its address with target(), settles the payload hash
 * and headers, and passes them to send(), which repeats sendOnce() with growing pauses until it
 * succeeds, meets a final error or runs out of attempts or time. Every attempt is signed afresh
 * because the signature contains the current time. Several operations read a meaning from the
 * thrown status, such as 404 for an absent object or 304 for an unchanged one.
 */
#include "TarvoCore/S3/S3Client.hpp"

#include "Platform/CanonicalAddress.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/Log.hpp"
#include "Platform/Utf8.hpp"
#include "TarvoCore/S3/S3ErrorDocument.hpp"

#include "Platform/HttpRedirects.hpp"
#include "Platform/Wording.hpp"

#include <fmt/format.h>

#include <cmath>
#include <thread>

namespace tarvo {

namespace {

// The signature covers a payload hash even when there is no body, so requests without one send
// this value.
const std::string emptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct Endpoint {
    std::string scheme;
    std::string host; // with ":port" unless it is the scheme's default
    std::string basePath;
};

// The endpoint in the canonical form that the appcast's lock and the shared-feed check use too,
// so that every spelling of one server sends the same request.
Endpoint parseEndpoint(const std::string& text) {
    auto canonical = canonicalHttpUrl(text);
    if (!canonical)
        throw S3Error("", "Invalid endpoint URL: " + text, 0);
    Endpoint endpoint{canonical->scheme, canonical->authority(), canonical->path};
    // A path of "/store/" becomes "/store" and a lone "/" becomes empty, because target() adds its
    // own "/" before the bucket.
    while (!endpoint.basePath.empty() && endpoint.basePath.back() == '/')
        endpoint.basePath.pop_back();
    return endpoint;
}

} // namespace

// Status and code are both needed: S3 sends RequestTimeout with status 400, which the status list
// alone would treat as final.
bool S3Client::isRetryable(int status, const std::string& code) {
    return status == 500 || status == 502 || status == 503 || status == 504 || code == "SlowDown" ||
           code == "RequestTimeout" || code == "InternalError";
}

namespace {

// Answers to HEAD carry no body, so their code comes from the status alone.
std::string codeForStatus(int status) {
    switch (status) {
    case 301:
        return "PermanentRedirect";
    case 400:
        return "BadRequest";
    case 403:
        return "Forbidden";
    case 404:
        return "NotFound";
    default:
        return "";
    }
}

std::string pathOnly(const std::string& url) {
    // Keeps the scheme and host out of the retry log lines; a URL that does not parse is shown as
    // "/".
    auto parts = parseHttpUrl(url);
    return parts ? parts->path : std::string("/");
}

} // namespace

// Only the signing time comes from clock_; the deadline and the pauses in send() run on the steady
// clock.
S3Client::S3Client(AwsAccessKey key, Options options, std::shared_ptr<HttpClient> transport)
    : key_(std::move(key)), options_(std::move(options)), transport_(std::move(transport)),
      clock_([] { return std::chrono::system_clock::now(); }) {}

// With a custom endpoint the bucket goes into the path, otherwise into the host name. For bucket
// "pics", key "a b.png" and base path "/store" the path is "/store/pics/a%20b.png"; without an
// endpoint it is "/a%20b.png". The URL is built from the same encoded path that gets signed, since
// a difference between the two would make the server refuse the signature.
S3Client::Target S3Client::target(const std::string& bucket, const std::string& key) const {
    checkObjectKeyLength(key);
    // A key is the object's exact name: "a//b" and "a/b" are two objects, so it is sent as given.
    const std::string encodedKey = key.empty() ? "" : "/" + awsPercentEncode(key, true);
    Target t;
    if (options_.endpoint) {
        Endpoint endpoint = parseEndpoint(*options_.endpoint);
        t.host = endpoint.host;
        t.encodedPath = endpoint.basePath + "/" + awsPercentEncode(bucket, false) + encodedKey;
        t.url = endpoint.scheme + "://" + endpoint.host + t.encodedPath;
    } else {
        t.host = bucket + ".s3." + options_.region + ".amazonaws.com";
        // An empty key means the bucket itself, whose path must still be "/" in both the request
        // and the signature.
        t.encodedPath = encodedKey.empty() ? "/" : encodedKey;
        t.url = "https://" + t.host + t.encodedPath;
    }
    return t;
}

// The limit is inclusive and counts bytes, not characters: "é" takes two in UTF-8. The message
// carries a shortened key so that a huge one does not fill it.
void S3Client::checkObjectKeyLength(const std::string& key) {
    // S3 refuses a longer key, and a key of megabytes would not even fit in a request line.
    if (key.size() > maxObjectKeyBytes)
        throw S3Error("KeyTooLongError",
                      fmt::format("The object key \"{}\" is {} bytes long; an S3 object key holds at most {} "
                                  "bytes.",
                                  utf8::shortened(key, 64), key.size(), maxObjectKeyBytes),
                      0);
}

// The address is not signed, and nothing is sent to build it. An invalid endpoint or an overlong
// key throws S3Error here as well.
std::string S3Client::objectUrl(const std::string& bucket, const std::string& key) const {
    return target(bucket, key).url;
}

HttpResponse S3Client::sendOnce(HttpMethod method, const Target& target, const HttpHeaders& extra,
                                const HttpBody& body, const std::string& payloadHash,
                                std::uint64_t maxResponseBytes,
                                std::optional<std::chrono::milliseconds> deadline) {
    // One clock reading serves the date header and the signature. Two readings could fall in
    // different seconds, and the server would refuse the mismatch.
    const auto now = clock_();
    HttpHeaders headers = extra;
    headers.set("x-amz-date", amzDate(now));
    headers.set("x-amz-content-sha256", payloadHash);

    SignableRequest signable{std::string(toString(method)), target.encodedPath, {}, {}, payloadHash};
    // This must equal the Host header the server receives, including a port that is not the
    // scheme's default, which is why target() keeps the port in host.
    signable.headers.emplace_back("host", target.host);
    for (const auto& field : headers.fields())
        signable.headers.push_back(field);
    // Set after the signed headers were collected, as the signature cannot cover itself. The
    // headers gathered above are all signed, so none of them may change after this line.
    headers.set("Authorization", signRequestV4(signable, key_, options_.region, "s3", now).authorization);

    HttpRequest request;
    request.method = method;
    request.url = target.url;
    request.headers = std::move(headers);
    // Copied rather than moved, because send() may need the same body for another attempt.
    request.body = body;
    request.timeout = options_.timeout;
    request.deadline = deadline;
    request.caFile = options_.caFile;
    request.maxResponseBytes = maxResponseBytes;
    return transport_->send(request);
}

// Returns only for a 2xx answer; other statuses are thrown as S3Error once no retry is due, so
// callers that expect 304 or 404 must catch it. A maxAttempts of zero or less takes the number
// from the options.
HttpResponse S3Client::send(HttpMethod method, const Target& target, HttpHeaders headers, HttpBody body,
                            const std::string& payloadHash, std::uint64_t maxResponseBytes, Length length,
                            int maxAttempts) {
    static const Log log("s3");
    if (maxAttempts <= 0)
        maxAttempts = options_.maxAttempts;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    // The deadline holds for the request as a whole: retries share it with the first attempt.
    const std::optional<Clock::time_point> until =
        length == Length::text ? std::optional(started + options_.deadline) : std::nullopt;
    // Dereferences the deadline unchecked, so it may be called only when one is set; both uses
    // test that first.
    auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()); };
    for (int attempt = 1;; ++attempt) {
        std::optional<std::chrono::milliseconds> deadline;
        // After a pause the remaining time may be zero or negative, so the attempt gets at least
        // one millisecond as its limit.
        if (until)
            deadline = std::max(left(), std::chrono::milliseconds(1));
        // The pause doubles with each attempt: a retryDelay of 500 ms gives 500, 1000 and 2000 ms
        // after the first, second and third.
        const auto delay = options_.retryDelay * (1 << (attempt - 1));
        // A retry that could not even begin within the deadline is not made.
        const auto outOfTime = [&] { return until && left() <= delay; };
        try {
            HttpResponse response =
                sendOnce(method, target, headers, body, payloadHash, maxResponseBytes, deadline);
            if (response.status >= 200 && response.status < 300)
                return response;
            S3ErrorDocument document = parseS3ErrorDocument(response.body);
            // The code in the body is more exact than the status and wins: a 404 with NoSuchKey
            // stays NoSuchKey, while a 404 to a HEAD becomes NotFound.
            std::string code = document.code.empty() ? codeForStatus(response.status) : document.code;
            // Refused on a condition that an earlier attempt of this request may have changed
            // itself: no proof that another writer came first.
            if (response.status == 412 && attempt > 1)
                code = repeatedPreconditionFailed;
            if (attempt >= maxAttempts || !isRetryable(response.status, code) || outOfTime())
                throw S3Error(code, document.message, response.status);
            log.info("S3 {} {} answered {} {}; retrying", toString(method), pathOnly(target.url),
                     response.status, code);
        } catch (const HttpError& error) {
            using Kind = HttpError::Kind;
            // The kinds listed here end the request at once. A timeout is not among them and is
            // tried again while attempts and time remain.
            const bool final = attempt >= maxAttempts || error.kind() == Kind::tls ||
                               error.kind() == Kind::invalidRequest || error.kind() == Kind::unreadableBody ||
                               error.kind() == Kind::insecureRedirect ||
                               error.kind() == Kind::tooManyRedirects ||
                               error.kind() == Kind::responseTooLarge || error.kind() == Kind::interrupted;
            // Status 0 tells the caller that the failure is not an HTTP status from the server.
            if (final || outOfTime())
                throw S3Error(
                    "", failureText(error, target, attempt, Clock::now() - started, until.has_value()), 0);
            log.info("S3 {} {} failed ({}); retrying", toString(method), pathOnly(target.url), error.what());
        }
        std::this_thread::sleep_for(delay);
    }
}

// Chooses between the deadline's wording and the transport's own. With a deadline of 60 seconds, a
// timeout after 59.7 seconds counts as the deadline, because the half second of tolerance brings
// it to 60.2; a timeout after 30 seconds keeps the transport's text.
std::string S3Client::failureText(const HttpError& error, const Target& target, int attempts,
                                  std::chrono::steady_clock::duration took, bool hadDeadline) const {
    // The last attempt's own limit was only what was left of the deadline: the whole request
    // is what ran out of time.
    if (hadDeadline && error.kind() == HttpError::Kind::timeout &&
        took + std::chrono::milliseconds(500) >= options_.deadline)
        return fmt::format(
            "The request to {} timed out: it did not finish within {}{}.", target.host,
            wording::counted(std::chrono::duration<double>(options_.deadline).count(), "second"),
            attempts == 1 ? std::string() : fmt::format(" ({} attempts)", attempts));
    if (attempts == 1)
        return error.what();
    // Rounded to whole seconds for the message: 2.6 seconds are reported as 3.
    const double seconds = std::chrono::duration<double>(took).count();
    return fmt::format("{} It was tried {} times over {}.", wording::sentence(error.what()), attempts,
                       wording::counted(std::round(seconds), "second"));
}

void S3Client::putObject(const std::string& bucket, const std::string& key, std::string data,
                         const std::string& contentType) {
    // An empty condition overwrites whatever is stored under the key and leaves the usual number
    // of attempts.
    putObject(bucket, key, std::move(data), contentType, WriteCondition{});
}

void S3Client::putObject(const std::string& bucket, const std::string& key, std::string data,
                         const std::string& contentType, const WriteCondition& condition) {
    // The hash must be taken before data is moved into the body further down.
    std::string hash = toHex(sha256(data));
    HttpHeaders headers{{"Content-Type", contentType}};
    // ifMatch wins when both are set, so at most one condition is sent. "If-None-Match: *" lets
    // the write succeed only while no object has this key.
    if (condition.ifMatch)
        headers.set("If-Match", *condition.ifMatch);
    else if (condition.ifNoneMatch)
        headers.set("If-None-Match", "*");
    // A conditional write is sent once: sent again after an answer that was lost, it would meet
    // its own first copy and be refused as if another writer had come first. Its caller, who
    // can read the object, judges and tries again.
    const bool conditional = condition.ifMatch || condition.ifNoneMatch;
    // Length::text puts all attempts together under options_.deadline.
    send(HttpMethod::put, target(bucket, key), std::move(headers), HttpBody::bytes(std::move(data)), hash,
         HttpRequest::defaultMaxResponseBytes, Length::text, conditional ? 1 : options_.maxAttempts);
}

std::optional<std::string> S3Client::putObjectFromFile(const std::string& bucket, const std::string& key,
                                                       const std::filesystem::path& file,
                                                       const std::string& contentType) {
    return putObjectFromFile(bucket, key, file, contentType, WriteCondition{});
}

std::optional<std::string> S3Client::putObjectFromFile(const std::string& bucket, const std::string& key,
                                                       const std::filesystem::path& file,
                                                       const std::string& contentType,
                                                       const WriteCondition& condition) {
    HttpBody body;
    // Failures to open or hash the local file are rethrown as S3Error with status 0, so the caller
    // meets one error type for disk and network alike.
    try {
        body = HttpBody::file(file);
    } catch (const HttpError& error) {
        throw S3Error("", error.what(), 0);
    }
    // The hash is part of the signature, so the file is read twice: once to hash, once to send.
    std::string hash;
    try {
        hash = toHex(sha256OfFile(file));
    } catch (const CryptoError& error) {
        throw S3Error("", error.what(), 0);
    }
    HttpHeaders headers{{"Content-Type", contentType}};
    if (condition.ifMatch)
        headers.set("If-Match", *condition.ifMatch);
    else if (condition.ifNoneMatch)
        headers.set("If-None-Match", "*");
    // Length::transfer sets no overall deadline, since a large file may take long;
    // options_.timeout still goes with each attempt. Unlike putObject, a conditional write is not
    // held to one attempt here, so a 412 on a later attempt arrives as repeatedPreconditionFailed.
    // The result is nothing when the answer has no ETag.
    return send(HttpMethod::put, target(bucket, key), std::move(headers), std::move(body), hash,
                HttpRequest::defaultMaxResponseBytes, Length::transfer)
        .headers.get("ETag");
}

void S3Client::copyObject(const std::string& bucket, const std::string& key, const std::string& sourceBucket,
                          const std::string& sourceKey) {
    // S3 decodes the copy source, so names with spaces or other reserved characters must be
    // encoded here; "/" separates the bucket and the key's own segments.
    HttpHeaders headers{{"x-amz-copy-source", awsPercentEncode(sourceBucket + "/" + sourceKey, true)}};
    // S3 copies the object on its side, so this request has no body; the time the copy takes is
    // not bounded by the deadline.
    HttpResponse response = send(HttpMethod::put, target(bucket, key), headers, {}, emptyPayloadHash,
                                 HttpRequest::defaultMaxResponseBytes, Length::transfer);
    // A copy can fail after S3 has answered 200: the error then stands in the body.
    S3ErrorDocument document = parseS3ErrorDocument(response.body);
    // The error thrown here carries a 2xx status, so a caller must go by its code.
    if (!document.code.empty())
        throw S3Error(document.code, document.message, response.status);
}

std::string S3Client::getObject(const std::string& bucket, const std::string& key) {
    return getVersionedObject(bucket, key).body;
}

// Content and ETag come from one answer and so belong together, which lets a caller use the ETag
// as ifMatch for a later write. An answer over maxObjectBytes is not retried.
S3Client::VersionedObject S3Client::getVersionedObject(const std::string& bucket, const std::string& key) {
    HttpResponse response =
        send(HttpMethod::get, target(bucket, key), {}, {}, emptyPayloadHash, maxObjectBytes);
    return VersionedObject{std::move(response.body), response.headers.get("ETag")};
}

// Nothing means unchanged, not absent: a missing object is thrown with its 404. send() throws on
// 304 because it is outside 2xx, hence the catch.
std::optional<S3Client::VersionedObject> S3Client::getVersionedObjectIfChanged(const std::string& bucket,
                                                                               const std::string& key,
                                                                               const std::string& etag) {
    try {
        HttpResponse response = send(HttpMethod::get, target(bucket, key), {{"If-None-Match", etag}}, {},
                                     emptyPayloadHash, maxObjectBytes);
        return VersionedObject{std::move(response.body), response.headers.get("ETag")};
    } catch (const S3Error& error) {
        if (error.status() == 304)
            return std::nullopt;
        throw;
    }
}

// Amazon S3 also answers with success when the key does not exist, so deleting twice is no error
// there.
void S3Client::deleteObject(const std::string& bucket, const std::string& key) {
    send(HttpMethod::delete_, target(bucket, key), {}, {}, emptyPayloadHash);
}

// If the stored object no longer has this ETag, the server's 412 is thrown and the object stays.
void S3Client::deleteObject(const std::string& bucket, const std::string& key, const std::string& ifMatch) {
    send(HttpMethod::delete_, target(bucket, key), HttpHeaders{{"If-Match", ifMatch}}, {}, emptyPayloadHash);
}

// The empty key makes target() address the bucket. Returning normally is the only sign of success;
// a refusal gets its code from the status, as with any HEAD.
void S3Client::headBucket(const std::string& bucket) {
    send(HttpMethod::head, target(bucket, ""), {}, {}, emptyPayloadHash);
}

bool S3Client::objectExists(const std::string& bucket, const std::string& key) {
    try {
        send(HttpMethod::head, target(bucket, key), {}, {}, emptyPayloadHash);
        return true;
    } catch (const S3Error& error) {
        // Only 404 counts as absent. S3 answers 403 for a missing object when the access key may
        // not list the bucket, and that is thrown rather than reported as false.
        if (error.status() == 404)
            return false;
        throw;
    }
}

std::optional<std::string> S3Client::objectETag(const std::string& bucket, const std::string& key) {
    try {
        HttpResponse response = send(HttpMethod::head, target(bucket, key), {}, {}, emptyPayloadHash);
        // An object whose answer lacks an ETag gives an empty text, so callers must not take empty
        // for absent; absence is nullopt.
        return response.headers.get("ETag").value_or("");
    } catch (const S3Error& error) {
        if (error.status() == 404)
            return std::nullopt;
        throw;
    }
}

} // namespace tarvo
