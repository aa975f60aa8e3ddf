/*
 * Checks the progress text and JSON form of release steps, and that release states compare by both
 * variant and payload. A step is written as an object with one key, its name, holding an empty
 * object, and the decoding tests probe how far a text may stray from that form.
 */
#include "Models/ReleaseState.hpp"

#include "Samples.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(ReleaseStep, ProgressTextsEndInThreeFullStops) {
    const std::pair<ReleaseStep, const char*> steps[] = {
        {ReleaseStep::preflight, "Preflight checks..."},
        {ReleaseStep::exporting, "Exporting app archive..."},
        {ReleaseStep::zipping, "Zipping..."},
        {ReleaseStep::codesigningApp, "Code signing app..."},
        {ReleaseStep::creatingDMG, "Creating DMG..."},
        {ReleaseStep::notarizing, "Notarizing..."},
        {ReleaseStep::signing, "Signing..."},
        {ReleaseStep::uploading, "Uploading..."},
    };
    for (const auto& [step, text] : steps) {
        EXPECT_EQ(description(step), text);
        EXPECT_EQ(json::decode<ReleaseStep>(json::encode(step)), step) << text;
    }
    EXPECT_EQ(description(ReleaseStep::zipping).size(), 10u);
    EXPECT_EQ(json::dump(json::encode(ReleaseStep::creatingDMG)), R"({"creatingDMG":{}})");
}

TEST(ReleaseStep, DecodingNeedsExactlyOneStepKeyWithAnObject) {
    EXPECT_EQ(json::decode<ReleaseStep>(json::parse(R"({"zipping":{"ignored":1}})")), ReleaseStep::zipping);
    // Only keys that name a step are counted, so an unknown key beside zipping does no harm, and
    // members inside the step's object are ignored.
    EXPECT_EQ(json::decode<ReleaseStep>(json::parse(R"({"zipping":{},"other":{}})")), ReleaseStep::zipping);
    // No step, two steps, and a name in the wrong case, which counts as no step at all.
    for (const char* text : {"{}", R"({"zipping":{},"signing":{}})", R"({"Zipping":{}})"}) {
        auto error = test::decodingError<ReleaseStep>(text);
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << text;
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
    // Here the key count is right but the value is not an object, so the error must be a different
    // one from the count error.
    for (const char* text : {R"({"zipping":"x"})", R"({"zipping":1})", R"({"zipping":null})"})
        EXPECT_NE(test::decodingError<ReleaseStep>(text).what(), std::string(json::invalidNumberOfKeys))
            << text;
}

TEST(ReleaseState, EqualityComparesVariantAndPayload) {
    using State = ReleaseState;
    EXPECT_EQ(State{State::Idle{}}, State{State::Idle{}});
    EXPECT_NE(State{State::Publishing{ReleaseStep::signing}},
              State{State::Publishing{ReleaseStep::uploading}});
    const auto package = test::url("file:///tmp/App.dmg");
    // Same variant, package and flag; only the UUID differs.
    EXPECT_NE((State{State::UploadFailed{package, test::uuid(1), true}}),
              (State{State::UploadFailed{package, test::uuid(2), true}}));
    // isCritical is the sole difference, so equality has to look into the release and not stop at
    // its id.
    auto changed = test::release(3);
    changed.isCritical = true;
    EXPECT_NE(State{State::Published{test::release(3)}}, State{State::Published{changed}});
    EXPECT_EQ(State{State::Published{test::release(3)}}, State{State::Published{test::release(3)}});
    EXPECT_TRUE(State{}.isIdle());
}

} // namespace
} // namespace tarvo
