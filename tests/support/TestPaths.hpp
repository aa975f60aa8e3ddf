#pragma once

#include <filesystem>

namespace tarvo::test {

/// The source folder tests/ (fixtures, stand-ins, support scripts).
std::filesystem::path testsDir();
/// tests/fixtures.
std::filesystem::path fixturesDir();
/// The build folder (bin/ holds TarvoCLI and the tarvo link, app/ the desktop program).
std::filesystem::path buildDir();

} // namespace tarvo::test
