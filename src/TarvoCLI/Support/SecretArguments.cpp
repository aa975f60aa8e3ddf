/*
 * Hides secret values in text that is about to be shown. The argument list is scanned first to
 * collect the values, in both spellings, and the text is searched for them afterwards, so a value
 * is found wherever the text quotes it.
 */
#include "TarvoCLI/Support/SecretArguments.hpp"

#include <array>
#include <string_view>

namespace tarvo::SecretArguments {

bool isSecretOption(const std::string& name) {
    static constexpr std::array<std::string_view, 4> names = {"--sparkle-private-key", "--sparkle-key",
                                                              "--asc-api-key", "--s3-secret-access-key"};
    for (std::string_view secret : names)
        if (name == secret)
            return true;
    return false;
}

std::string redacted(std::string text, const std::vector<std::string>& arguments) {
    std::vector<std::string> secrets;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::size_t equals = argument.find('=');
        // The first "=" splits, so "--sparkle-key=ab==" yields "ab==" whole. An option that ends
        // the list has no value to collect.
        if (equals != std::string::npos && isSecretOption(argument.substr(0, equals)))
            secrets.push_back(argument.substr(equals + 1));
        else if (isSecretOption(argument) && i + 1 < arguments.size())
            secrets.push_back(arguments[i + 1]);
    }
    for (const std::string& secret : secrets) {
        // An empty string matches at every position, so the loop below would insert without end.
        if (secret.empty())
            continue;
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "(hidden)");
    }
    return text;
}

} // namespace tarvo::SecretArguments
