#pragma once

// Integer options and arguments take decimal text only. The parser's own conversion reads "010"
// as octal, "0x10" as hexadecimal and clamps numbers past 64 bits; the check below runs first and
// hands it nothing but plain digits in range.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <limits>

namespace tarvo::IntegerOptions {

/// A check for an integer option's text: decimal (an optional sign and digits) and within
/// [minimum, maximum]. A refused text is a usage error naming the option and the value.
CLI::Validator decimal(std::int64_t minimum = std::numeric_limits<std::int64_t>::min(),
                       std::int64_t maximum = std::numeric_limits<std::int64_t>::max());

/// Gives every integer option and argument of `app` that has no decimal check yet the check over
/// the full 64-bit range. The command tree calls it for each command it adds, so a new command's
/// integer options get it without asking.
void requireDecimal(CLI::App& app);

} // namespace tarvo::IntegerOptions
