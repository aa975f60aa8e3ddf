/*
 * Fetches the application's update feed and picks from it the one release worth offering, or none.
 * A check vets the feed address, sends the request, parses the body and passes the items to a
 * static selection step, which needs no network and works from its arguments alone. Selection
 * rests on a dotted-version comparison that splits both texts and ranks them part by part.
 * Failures leave as exceptions, so an empty result means that no item qualified.
 */
#include "TarvoApp/Shell/UpdateCheck.hpp"

#include "Appcast/AppcastEditor.hpp"
#include "Platform/Error.hpp"
#include "Platform/HttpRedirects.hpp"

#include <algorithm>

namespace tarvo {

namespace {

// Where the feed is read from and where its download leads must not be open to change on the
// way: https, or plain http that never leaves this computer.
bool isSafeAddress(const std::string& url) {
    auto parts = parseHttpUrl(url);
    return parts && (parts->scheme == "https" || isLoopbackHost(parts->host));
}

// The parts are views into `text`, so its characters must outlive them. Empty text still gives one
// empty part.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

int comparePart(std::string_view a, std::string_view b) {
    auto digits = [](std::string_view part) {
        return std::find_if(part.begin(), part.end(), [](char c) { return c < '0' || c > '9'; }) -
               part.begin();
    };
    std::string_view numberA = a.substr(0, static_cast<std::size_t>(digits(a)));
    std::string_view numberB = b.substr(0, static_cast<std::size_t>(digits(b)));
    // Leading zeros go but the last digit stays, so "007" becomes "7" and "000" equals "0".
    while (numberA.size() > 1 && numberA.front() == '0')
        numberA.remove_prefix(1);
    while (numberB.size() > 1 && numberB.front() == '0')
        numberB.remove_prefix(1);
    // Without leading zeros the longer number is the larger: "10" beats "9" by length. Nothing is
    // converted to an integer, so a long number cannot overflow.
    if (numberA.size() != numberB.size())
        return numberA.size() < numberB.size() ? -1 : 1;
    if (int order = numberA.compare(numberB))
        return order;
    // A suffix marks a pre-release of the same number: "2b" comes before "2".
    std::string_view restA = a.substr(static_cast<std::size_t>(digits(a)));
    std::string_view restB = b.substr(static_cast<std::size_t>(digits(b)));
    if (restA.empty() != restB.empty())
        return restA.empty() ? 1 : -1;
    return restA.compare(restB);
}

} // namespace

UpdateCheck::UpdateCheck(std::shared_ptr<HttpClient> http, Url feedURL, std::string runningVersion,
                         AllowedChannels allowedChannels)
    : http_(std::move(http)), feedURL_(std::move(feedURL)), runningVersion_(std::move(runningVersion)),
      allowedChannels_(std::move(allowedChannels)) {}

std::optional<AppcastItem> UpdateCheck::check() const {
    if (!isSafeAddress(feedURL_.text()))
        throw Error("The update feed address " + feedURL_.text() + " is not an https address.");
    HttpRequest request;
    request.url = feedURL_.text();
    request.headers.set("Accept", "application/rss+xml, application/xml, text/xml");
    HttpResponse response = http_->send(request);
    if (response.status < 200 || response.status > 299)
        throw Error("The update feed could not be read (HTTP status " + std::to_string(response.status) +
                    ").");
    // The editor only reads here; its name and base address are never used for parsing.
    const AppcastEditor reader("Tarvo", feedURL_, false);
    // An unset callback would throw when called; the empty set in its place leaves just the items
    // without a channel.
    return newestUpdate(reader.parseItems(response.body), runningVersion_,
                        allowedChannels_ ? allowedChannels_() : std::set<std::string>{});
}

std::optional<AppcastItem> UpdateCheck::newestUpdate(const std::vector<AppcastItem>& items,
                                                     std::string_view runningVersion,
                                                     const std::set<std::string>& allowed) {
    const AppcastItem* newest = nullptr;
    for (const AppcastItem& item : items) {
        if (!item.isPublished || (item.channel && !allowed.contains(*item.channel)))
            continue;
        // An equal version is skipped too, so a higher build number alone does not count as an
        // update to the running version.
        if (compareVersions(item.shortVersionString, runningVersion) <= 0)
            continue;
        // Dropped before the ranking, so that a newer item with an unusable address cannot hide an
        // older one that can be downloaded.
        if (!isSafeAddress(item.enclosureURL.text()))
            continue;
        if (newest) {
            const int order = compareVersions(item.shortVersionString, newest->shortVersionString);
            // At equal versions build 7 replaces build 5; when the builds match as well, the item
            // earlier in the feed stays.
            if (order < 0 || (order == 0 && item.version <= newest->version))
                continue;
        }
        newest = &item;
    }
    return newest ? std::optional<AppcastItem>(*newest) : std::nullopt;
}

int UpdateCheck::compareVersions(std::string_view a, std::string_view b) {
    std::vector<std::string_view> left = split(a), right = split(b);
    const std::size_t count = std::max(left.size(), right.size());
    // The first differing part decides: for "1.9" and "1.10" the ones tie, then 9 against 10 gives
    // -1.
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view partA = i < left.size() ? left[i] : "0";
        std::string_view partB = i < right.size() ? right[i] : "0";
        if (int order = comparePart(partA, partB))
            return order < 0 ? -1 : 1;
    }
    return 0;
}

} // namespace tarvo
