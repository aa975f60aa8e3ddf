/*
 * Checks that IconConverter turns an icon file into a square PNG in the process's temporary
 * folder, and that it reports unusable input with one kind of error. The input icon is built by a
 * small python3 script, so no binary fixture is needed.
 */
#include "TarvoCore/Services/IconConverter.hpp"

#include "Platform/TemporaryDirectory.hpp"
#include "PngHeader.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// An .icns file holding one 128 x 128 PNG ("ic07"), made with nothing but the standard library.
const char* makeIcns = R"(import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
size = 128
rows = b"".join(b"\x00" + b"\x20\x80\xe0\xff" * size for _ in range(size))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
entry = b"ic07" + struct.pack(">I", 8 + len(png)) + png
open(sys.argv[1], "wb").write(b"icns" + struct.pack(">I", 8 + len(entry)) + entry))";

TEST(IconConverter, WritesIcnsIconAsSquarePngInTheTemporaryDirectory) {
    test::TempDir dir;
    const auto icon = dir / "AppIcon.icns";
    ASSERT_EQ(test::runChild({"python3", "-c", makeIcns, icon.string()}).exitCode, 0);

    const auto png = IconConverter::writePNG(icon, 256);

    const std::string name = png.filename().string();
    EXPECT_TRUE(name.starts_with("icon-") && name.ends_with(".png")) << name;
    // Between "icon-" and ".png" stand 36 characters, the length of a UUID in its usual text form.
    EXPECT_EQ(name.size(), std::string("icon-.png").size() + 36);
    EXPECT_EQ(png.parent_path(), TemporaryDirectory::path());
    const std::string bytes = test::readFile(png);
    // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type (8 bytes), then
    // width and height (8 bytes), so the size can be read only from at least 24 bytes.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // The source picture is 128 x 128, so the requested 256 also shows that a smaller icon is
    // scaled up.
    EXPECT_EQ(test::pngSize(bytes), std::make_pair(256u, 256u));
}

TEST(IconConverter, RefusesWhatIsNoImage) {
    test::TempDir dir;
    for (const auto& file : {dir.write("notes.icns", "not an image"), dir / "missing.png"}) {
        try {
            IconConverter::writePNG(file, 256);
            ADD_FAILURE() << file;
        } catch (const IconConverter::Error& error) {
            EXPECT_EQ(error, IconConverter::Error(IconConverter::Error::Kind::loadFailed));
        }
    }
}

} // namespace
} // namespace tarvo
