#pragma once

// The one rule for a value typed for an S3 setting. Every road that takes one calls it where the
// value is typed: setup's questions and options, `config set s3`, the release's options and
// TARVO_S3_* variables, and the desktop's S3 form. A value that every later request would fail
// on is refused there, with the same text on each road.

#include "Models/S3Configuration.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

enum class S3Setting { bucket, region, endpoint, pathPrefix, publicBaseURL, appcastPath };

namespace S3SettingCheck {

/// Why `value` cannot be stored as `setting`, or nothing. Refused: an empty bucket, region or
/// appcast path; a control character (C0, DEL or C1: a line break, a tab, ESC) in any value; a
/// "." or ".." segment in the path prefix or the appcast path, which web clients resolve before
/// asking, so that every link through it would name another file. Whether an address parses is
/// the address fields' own rule.
std::optional<std::string> refusal(S3Setting setting, std::string_view value);

/// The first refusal among the members of `configuration`, as typed or as stored by an older
/// version: a release checks its destination with it before its first upload.
std::optional<std::string> refusal(const S3Configuration& configuration);

/// Why Amazon S3 refuses `bucket` as a bucket's name (3 to 63 characters of lower-case letters,
/// digits, dots and hyphens, beginning and ending with a letter or digit, not an IP address), or
/// nothing. Only a warning: other S3-compatible services may accept the name.
std::optional<std::string> bucketWarning(std::string_view bucket);

} // namespace S3SettingCheck

} // namespace tarvo
