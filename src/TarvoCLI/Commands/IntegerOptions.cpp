/*
 * Restricts integer options to decimal text through a named transform that both checks the text
 * and rewrites it before the parser converts it. The walk over a command attaches it to each
 * integer option lacking it and goes down into option groups. The check's name is what marks an
 * option as covered, so a narrower range set beforehand stays in force.
 */
#include "TarvoCLI/Commands/IntegerOptions.hpp"

#include "TarvoCLI/Models/DecimalInteger.hpp"

#include <fmt/format.h>

namespace tarvo::IntegerOptions {

namespace {

constexpr const char* checkName = "decimal";

// Only the start of the type name is compared; "UINT" needs its own test because its "INT" is not
// at position 0.
bool isInteger(const CLI::Option& option) {
    auto type = option.get_type_name();
    return type.rfind("INT", 0) == 0 || type.rfind("UINT", 0) == 0;
}

/// An optional sign and digits, whatever their count.
bool hasDecimalForm(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool hasDecimalCheck(CLI::Option& option) {
    // The parser reports an unknown validator name by throwing, so the exception is the ordinary
    // "no" here.
    try {
        option.get_validator(checkName);
        return true;
    } catch (const CLI::OptionNotFound&) {
        return false;
    }
}

} // namespace

CLI::Validator decimal(std::int64_t minimum, std::int64_t maximum) {
    // No description: the check adds nothing to the option's help.
    CLI::Validator check(
        [minimum, maximum](std::string& text) -> std::string {
            if (!hasDecimalForm(text))
                return fmt::format("the value '{}' is not a decimal integer", text);
            auto number = parseDecimalInteger(text);
            if (!number || *number < minimum || *number > maximum)
                return fmt::format("the value '{}' is out of range ({} to {})", text, minimum, maximum);
            // Written back without plus sign or leading zeros: "+010", read as ten, reaches the
            // parser as "10".
            text = std::to_string(*number);
            return {};
        },
        std::string(), checkName);
    return check;
}

void requireDecimal(CLI::App& app) {
    for (auto* option : app.get_options()) {
        if (isInteger(*option) && !hasDecimalCheck(*option))
            option->transform(decimal());
    }
    // Option groups are nameless subcommands of the command; their options are the command's.
    for (auto* group : app.get_subcommands([](CLI::App* sub) { return sub->get_name().empty(); }))
        requireDecimal(*group);
}

} // namespace tarvo::IntegerOptions
