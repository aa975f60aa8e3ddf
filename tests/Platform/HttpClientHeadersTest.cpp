/*
 * Checks a header list that compares names without regard to case, keeps repeated fields in the
 * order they were given, and tells replacing a field from appending one.
 */
#include "Platform/HttpHeaders.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using ::testing::ElementsAre;
using ::testing::Optional;

TEST(HttpHeaders, LooksUpNamesInAnyCaseAndKeepsRepeatedFields) {
    HttpHeaders headers{{"Set-Cookie", "a=1"}, {"Content-Type", "text/xml"}, {"set-cookie", "b=2"}};
    EXPECT_THAT(headers.get("content-type"), Optional(std::string("text/xml")));
    EXPECT_THAT(headers.get("SET-COOKIE"), Optional(std::string("a=1")));
    EXPECT_THAT(headers.getAll("Set-Cookie"), ElementsAre("a=1", "b=2"));
    EXPECT_FALSE(headers.get("ETag"));

    // Replaces both earlier cookies at once, whatever the case of their names.
    headers.set("SET-cookie", "c=3");
    EXPECT_THAT(headers.getAll("set-cookie"), ElementsAre("c=3"));
    headers.add("Set-Cookie", "d=4");
    EXPECT_THAT(headers.getAll("set-cookie"), ElementsAre("c=3", "d=4"));
    headers.remove("set-COOKIE");
    EXPECT_EQ(headers.size(), 1u);
}
