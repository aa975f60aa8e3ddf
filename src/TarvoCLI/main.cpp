#include "BuildConfig.hpp"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* usage = R"(OVERVIEW: Sign, notarize, package and publish macOS apps.

USAGE: tarvo <subcommand>

OPTIONS:
  --version               Show the version.
  -h, --help              Show help information.
)";

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", tarvo::build::version);
            return 0;
        }
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        std::fprintf(stderr, "Error: Unknown option '%s'\n\n%s", argv[i], usage);
        return 64;
    }
    std::fputs(usage, stdout);
    return 0;
}
