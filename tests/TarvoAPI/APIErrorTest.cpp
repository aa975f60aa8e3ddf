/*
 * Checks the texts that API errors show and which response bodies give a server message. The first
 * test runs a table of errors through kind() and what(); the second feeds bodies to the parser and
 * expects a message or an empty optional.
 */
#include "TarvoAPI/APIError.hpp"
#include "TarvoAPI/APIResponse.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using ::testing::Optional;

TEST(APIError, TextsOfEveryCase) {
    struct Case {
        APIError error;
        APIError::Kind kind;
        const char* text;
    };
    // The client error appends its code to the message, so 429 with "Too many requests" reads "Too
    // many requests (429)". An empty message gets no default text, which leaves " (429)" with its
    // leading blank.
    const Case cases[] = {
        {APIError::badRequest("Bad name"), APIError::Kind::badRequest, "Bad name"},
        {APIError::unauthorized("Sign in"), APIError::Kind::unauthorized, "Sign in"},
        {APIError::forbidden("No"), APIError::Kind::forbidden, "No"},
        {APIError::notFound(""), APIError::Kind::notFound, ""},
        {APIError::clientError(429, "Too many requests"), APIError::Kind::clientError,
         "Too many requests (429)"},
        {APIError::clientError(429, ""), APIError::Kind::clientError, " (429)"},
        {APIError::serverError(502), APIError::Kind::serverError,
         "A server error with the code 502 occurred."},
        {APIError::serverError(-1), APIError::Kind::serverError, "A server error with the code -1 occurred."},
        {APIError::decodingError(), APIError::Kind::decodingError,
         "There was an error when decoding the response."},
        {APIError::noResponse(), APIError::Kind::noResponse, "The server did not respond."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(c.error.what(), c.text);
    }
    EXPECT_EQ(APIError::clientError(409, "Taken").code(), 409);
    // message() gives the text without the code that what() appends.
    EXPECT_EQ(APIError::clientError(409, "Taken").message(), "Taken");
}

TEST(APIResponse, ReadsOnlyObjectsWithATextMessage) {
    EXPECT_THAT(APIResponse::parseFromData(R"({"message":"Nope","code":7})"), Optional(APIResponse{"Nope"}));
    EXPECT_THAT(APIResponse::parseFromData(R"({"message":""})"), Optional(APIResponse{""}));
    // Broken JSON, a wrong type and a missing key all give an empty result rather than an
    // exception. The array fails although its element has a message, since the outermost value
    // must be an object.
    for (const char* body : {"", "<html>oops</html>", R"({"message":null})", R"({"message":3})",
                             R"({"text":"x"})", R"([{"message":"x"}])", R"("message")", R"({"message":"x")"})
        EXPECT_EQ(APIResponse::parseFromData(body), std::nullopt) << body;
}
