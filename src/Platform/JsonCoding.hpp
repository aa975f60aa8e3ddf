#pragma once

// JSON forms of the platform's value types, as the records carry them: a UUID as its canonical
// upper-case text (read in either case), a URL as its absolute text (which must parse).

#include "Platform/Json.hpp"
#include "Platform/Url.hpp"
#include "Platform/Uuid.hpp"

namespace tarvo::json {

template <> struct Coding<Uuid> {
    static Json encode(const Uuid& value) { return value.toString(); }
    static Uuid decode(const Json& value);
};

template <> struct Coding<Url> {
    static Json encode(const Url& value) { return value.text(); }
    static Url decode(const Json& value);
};

} // namespace tarvo::json
