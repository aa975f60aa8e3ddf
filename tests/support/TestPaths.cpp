/*
 * Turns two compile-time macros into the paths from which tests find their files.
 */
#include "support/TestPaths.hpp"

namespace tarvo::test {

std::filesystem::path testsDir() { return TARVO_TESTS_SOURCE_DIR; }
std::filesystem::path fixturesDir() { return testsDir() / "fixtures"; }
std::filesystem::path buildDir() { return TARVO_BUILD_DIR; }

} // namespace tarvo::test
