/*
 * Provides one table of S3 setting inputs, each paired with the outcome and the piece of message
 * expected for it. s3SettingValues() builds the table on its first call and hands out the same
 * read-only vector from then on. A test loops over the rows, enters value under field, and
 * compares what happens with outcome and told. A new row therefore reaches each test that loops
 * over the table.
 */
#pragma once

// Values typed for S3 settings that the one rule refuses or warns about, with what each road
// must do with them. Every road that takes such a value (the command line's and the desktop's)
// runs the same rows.

#include <string>
#include <vector>

namespace tarvo::test {

// Rows are initialised by position, so the order of the members matters. field and value are both
// strings: swapping them in a row still compiles.
struct S3SettingValue {
    // Tells the rows apart in words; it points at a string literal, so nothing has to own or free
    // it.
    const char* what;
    /// The field as `config set s3` names it.
    std::string field;
    std::string value;
    // The enum is unscoped but nested, hence S3SettingValue::refused in the rows. A warned value
    // differs from a refused one in that it is still taken.
    enum Outcome { refused, warned, accepted } outcome;
    /// A part of the text told: the refusal, or the warning.
    std::string told;
};

// Being inline with a local static, the table is shared by all source files that include this
// header. It is built on first use, so it can also be read while other statics are initialised, as
// when test parameters are listed.
inline const std::vector<S3SettingValue>& s3SettingValues() {
    static const std::vector<S3SettingValue> values = {
        {"empty bucket", "bucket", "", S3SettingValue::refused, "The S3 bucket must not be empty."},
        {"empty region", "region", "", S3SettingValue::refused, "The S3 region must not be empty."},
        {"empty appcast path", "appcast-path", "", S3SettingValue::refused,
         "The S3 appcast path must not be empty."},
        {"region with a closing CR", "region", "eu-west-1\r", S3SettingValue::refused,
         "The S3 region must not hold control characters"},
        {"region with ESC", "region", "eu\x1b[2Jwest-1", S3SettingValue::refused,
         "The S3 region must not hold control characters"},
        {"prefix with ESC", "path-prefix", "releases\x1b", S3SettingValue::refused,
         "The S3 path prefix must not hold control characters"},
        {"prefix with a C1 control", "path-prefix",
         "rel\xc2\x9b"
         "eases",
         S3SettingValue::refused, "The S3 path prefix must not hold control characters"},
        {"bucket with a tab inside", "bucket", "my\tbucket", S3SettingValue::refused,
         "The S3 bucket must not hold control characters"},
        {"prefix with ..", "path-prefix", "apps/../releases", S3SettingValue::refused,
         "The S3 path prefix must not hold \".\" or \"..\" segments"},
        {"prefix that starts with .", "path-prefix", "./releases", S3SettingValue::refused,
         "The S3 path prefix must not hold \".\" or \"..\" segments"},
        {"prefix that ends with ..", "path-prefix", "releases/..", S3SettingValue::refused,
         "The S3 path prefix must not hold \".\" or \"..\" segments"},
        {"appcast path through ..", "appcast-path", "../appcast.xml", S3SettingValue::refused,
         "The S3 appcast path must not hold \".\" or \"..\" segments"},
        {"bucket with a space", "bucket", "my bucket", S3SettingValue::warned,
         "Amazon S3 does not accept this bucket name (a bucket's name holds only lower-case letters"},
        {"bucket with /", "bucket", "releases/app", S3SettingValue::warned,
         "Amazon S3 does not accept this bucket name (a bucket's name holds only lower-case letters"},
        {"bucket in upper case", "bucket", "Releases", S3SettingValue::warned,
         "Amazon S3 does not accept this bucket name (a bucket's name holds only lower-case letters"},
        {"bucket of two letters", "bucket", "ab", S3SettingValue::warned,
         "Amazon S3 does not accept this bucket name (a bucket's name is 3 to 63 characters long)"},
        {"bucket of 64 letters", "bucket", std::string(64, 'a'), S3SettingValue::warned,
         "Amazon S3 does not accept this bucket name (a bucket's name is 3 to 63 characters long)"},
        {"bucket that is an IP address", "bucket", "192.168.5.4", S3SettingValue::warned,
         "Amazon S3 does not accept this bucket name (a bucket's name is not an IP address)"},
        {"bucket ending with a hyphen", "bucket", "releases-", S3SettingValue::warned,
         "Amazon S3 does not accept this bucket name (a bucket's name begins and ends with a letter"},
        {"bucket with two dots in a row", "bucket", "my..releases", S3SettingValue::warned,
         "Amazon S3 does not accept this bucket name (a bucket's name has no two dots in a row)"},
        {"bucket of 63 characters", "bucket", std::string(63, 'b'), S3SettingValue::accepted, ""},
        {"dotted bucket", "bucket", "downloads.example.com", S3SettingValue::accepted, ""},
        {"prefix with dots in names", "path-prefix", "v1.2/..x/.hidden", S3SettingValue::accepted, ""},
        {"empty prefix", "path-prefix", "", S3SettingValue::accepted, ""},
        {"another region", "region", "ap-southeast-2", S3SettingValue::accepted, ""},
    };
    return values;
}

} // namespace tarvo::test
