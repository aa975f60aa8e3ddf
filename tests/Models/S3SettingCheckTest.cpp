#include "Models/S3SettingCheck.hpp"

#include "Samples.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tarvo {
namespace {

TEST(S3SettingCheck, AWholeConfigurationIsRefusedForItsFirstBadMember) {
    // What a release checks before it uploads: values given for the run or stored earlier.
    const std::pair<std::function<void(S3Configuration&)>, const char*> cases[] = {
        {[](S3Configuration&) {}, nullptr},
        {[](S3Configuration& c) { c.region = ""; }, "The S3 region must not be empty."},
        {[](S3Configuration& c) { c.pathPrefix = "a/."; },
         "The S3 path prefix must not hold \".\" or \"..\""},
        {[](S3Configuration& c) { c.pathPrefix = std::nullopt; }, nullptr},
        {[](S3Configuration& c) { c.pathPrefix = ""; }, nullptr},
        {[](S3Configuration& c) {
             c.bucket = "";
             c.region = "";
         },
         "The S3 bucket must not be empty."},
    };
    for (const auto& [change, refused] : cases) {
        S3Configuration configuration = test::s3Configuration();
        change(configuration);
        const auto refusal = S3SettingCheck::refusal(configuration);
        if (!refused) {
            EXPECT_FALSE(refusal) << *refusal;
            continue;
        }
        ASSERT_TRUE(refusal) << refused;
        EXPECT_EQ(refusal->rfind(refused, 0), 0u) << *refusal;
    }
    // An address as typed is checked for control characters before it is parsed; whether it is
    // empty or forms a URL is the address fields' own rule, not this one's.
    EXPECT_EQ(S3SettingCheck::refusal(S3Setting::endpoint, "https://s3.example.com/\x1b")
                  ->rfind("The S3 endpoint must not hold control characters", 0),
              0u);
    EXPECT_EQ(S3SettingCheck::refusal(S3Setting::publicBaseURL, "https://cdn.example.com/\x7f")
                  ->rfind("The S3 public URL must not hold control characters", 0),
              0u);
    EXPECT_FALSE(S3SettingCheck::refusal(S3Setting::endpoint, ""));
    EXPECT_FALSE(S3SettingCheck::refusal(S3Setting::publicBaseURL, ""));
}

} // namespace
} // namespace tarvo
