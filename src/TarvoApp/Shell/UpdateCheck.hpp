#pragma once

// The application's own update check: reads the application's appcast and finds the newest
// release that this installation may take. It only finds it; the user downloads it from the
// address it names, and nothing is run or replaced here.

#include "Appcast/AppcastItem.hpp"
#include "Platform/HttpClient.hpp"
#include "Platform/Url.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class UpdateCheck {
public:
    using AllowedChannels = std::function<std::set<std::string>()>;

    /// `allowedChannels` is asked at every check, so a change of the setting counts at once.
    UpdateCheck(std::shared_ptr<HttpClient> http, Url feedURL, std::string runningVersion,
                AllowedChannels allowedChannels);

    /// Blocking. The newest release of the feed that is newer than the running version, or
    /// nothing when this one is up to date. Throws HttpError when the feed cannot be read, Error
    /// for a feed address or an answer that cannot be used, XmlParseError for a feed that is not
    /// XML.
    std::optional<AppcastItem> check() const;

    /// The newest published item newer than `runningVersion` that is on the default channel or on
    /// one of `allowed`, with a download address that may be opened (https, or http on this
    /// computer). Newest: the higher version text, then the higher build number.
    static std::optional<AppcastItem> newestUpdate(const std::vector<AppcastItem>& items,
                                                   std::string_view runningVersion,
                                                   const std::set<std::string>& allowed);

    /// Compares dotted version texts part by part, numbers by value ("1.10" after "1.9"); a
    /// missing part counts as 0 ("1.0" equals "1"); a letter suffix is a pre-release ("1.2b" before
    /// "1.2"). Negative, zero or positive.
    static int compareVersions(std::string_view a, std::string_view b);

private:
    std::shared_ptr<HttpClient> http_;
    Url feedURL_;
    std::string runningVersion_;
    AllowedChannels allowedChannels_;
};

} // namespace tarvo
