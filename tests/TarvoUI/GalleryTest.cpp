#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <QImage>
#include <gmock/gmock.h>

#include <filesystem>

using namespace tarvo::test;

TEST(Gallery, WritesAPictureOfEveryScreen) {
    TempDir folder;
    auto result = runChild({(buildDir() / "bin" / "TarvoGallery").string(), folder.path().string()},
                           {.setEnvironment = {{"QT_QPA_PLATFORM", "offscreen"}}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        QImage image(QString::fromStdString(entry.path().string()));
        EXPECT_FALSE(image.isNull()) << entry.path();
        EXPECT_GT(image.width(), 0);
        ++pictures;
    }
    EXPECT_GE(pictures, 20); // one per kit widget state at least
}
