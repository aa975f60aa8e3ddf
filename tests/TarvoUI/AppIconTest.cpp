/*
 * Checks when an AppIcon shows a loaded picture and when it keeps its symbol, for file addresses,
 * a loopback web server and the icon file of an app bundle. An icon starts with the symbol and
 * loads in the background, so the tests build it, call settle() and then look at showsPicture()
 * and the pixmap. The end of the first test relies on its loop having loaded the same web address
 * before.
 */
#include "TarvoUI/Kit/AppIcon.hpp"
#include "UiTestSupport.hpp"

#include "support/LoopbackHttpServer.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <QBuffer>
#include <QImage>
#include <QThreadPool>

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// The order matters: the pool's work has to finish first, so that the results it posts to the main
// thread are already queued when processEvents() delivers them.
void settle() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

// Encodes a red square of 64 by 64 in memory. That is not the size the first test asks for, so a
// pixmap of 34 by 34 shows that the picture was scaled.
QByteArray pngBytes() {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(AppIcon, ShowsThePictureFromAFileOrWebAddressAndTheSymbolOtherwise) {
    application();
    TempDir folder;
    const auto file = folder.path() / "icon.png";
    QImage(QImage::fromData(pngBytes())).save(QString::fromStdString(file.string()));
    LoopbackHttpServer server;
    server.answer("GET", "/icon.png",
                  {.status = 200, .body = pngBytes().toStdString(), .contentType = "image/png"});
    // Status and content type claim a picture, so only decoding the body can reveal that it is
    // none. No answer is set for /missing.png.
    server.answer("GET", "/broken.png", {.status = 200, .body = "not a picture", .contentType = "image/png"});

    struct Case {
        std::optional<std::string> address;
        bool picture;
    };
    const std::vector<Case> cases{
        {"file://" + file.string(), true},         {server.baseUrl() + "/icon.png", true},
        {server.baseUrl() + "/broken.png", false}, {server.baseUrl() + "/missing.png", false},
        {"ftp://127.0.0.1/icon.png", false},       {std::nullopt, false},
    };
    for (const Case& c : cases) {
        std::optional<Url> url = c.address ? Url::parse(*c.address) : std::nullopt;
        AppIcon icon(url, 34);
        EXPECT_FALSE(icon.showsPicture()); // never waits for the load
        settle();
        EXPECT_EQ(icon.showsPicture(), c.picture) << c.address.value_or("none");
        EXPECT_EQ(icon.pixmap().size(), QSize(34, 34));
    }

    // A picture once loaded is shown at once when the view is built again, without a request.
    const std::size_t asked = server.requests().size();
    // No settle() here: the picture has to be there as soon as the constructor returns.
    AppIcon again(Url::parse(server.baseUrl() + "/icon.png"), 34);
    EXPECT_TRUE(again.showsPicture());
    EXPECT_EQ(server.requests().size(), asked);
}

// The source is twice as wide as high. Fitted with its proportions kept, it would be 34 by 17 in a
// square of 34 and leave the corners without red.
TEST(AppIcon, StretchesANonSquarePictureToFillItsSquare) {
    application();
    TempDir folder;
    const auto file = folder.path() / "wide.png";
    QImage wide(64, 32, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    wide.save(QString::fromStdString(file.string()));
    for (int size : {32, 34, 48, 80}) {
        AppIcon icon(Url::fromFilePath(file.string()), size);
        settle();
        ASSERT_TRUE(icon.showsPicture());
        const QImage shown = icon.pixmap().toImage();
        EXPECT_EQ(shown.size(), QSize(size, size));
        // No letterbox: the corners, top and bottom included, are the picture's own.
        for (QPoint corner :
             {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
            EXPECT_EQ(shown.pixelColor(corner), QColor(Qt::red)) << size;
    }
}

} // namespace

TEST(AppIcon, ReadsABundlesIcnsFileAndKeepsTheSymbolForAFileThatIsNoPicture) {
    application();
    TempDir folder;
    const auto icns = folder.path() / "Example.app/Contents/Resources/AppIcon.icns";
    std::filesystem::create_directories(icns.parent_path());
    std::filesystem::copy_file(fixturesDir() / "TarvoCore/AppIcon.icns", icns);
    const auto text = folder.path() / "Other.app/Contents/Resources/AppIcon.icns";
    folder.write("Other.app/Contents/Resources/AppIcon.icns", "icns bytes");

    AppIcon picture(Url::fromFilePath(icns.string()), 32);
    AppIcon placeholder(Url::fromFilePath(text.string()), 32);
    // Taken before settle(), while the symbol is certain to be showing, and used as the reference
    // for both icons afterwards.
    const QImage symbol = placeholder.pixmap().toImage();
    settle();
    EXPECT_TRUE(picture.showsPicture());
    EXPECT_EQ(picture.pixmap().size(), QSize(32, 32)); // stretched to the square
    // Compares pixels as well as the flag, so an icon that reports a picture but still draws the
    // symbol fails.
    EXPECT_NE(picture.pixmap().toImage(), symbol);
    EXPECT_FALSE(placeholder.showsPicture());
    EXPECT_EQ(placeholder.pixmap().toImage(), symbol); // no error, the symbol stays
}
