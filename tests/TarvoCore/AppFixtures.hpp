#pragma once

#include "support/StandIns.hpp"
#include "support/TempDir.hpp"

#include <filesystem>
#include <string>

namespace tarvo::test {

/// The Info.plist of the example app "Example" (com.example.Example, 1.2 build 42).
inline std::string infoPlist(bool withIcon) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleName</key><string>Example</string>
<key>CFBundleIdentifier</key><string>com.example.Example</string>
<key>CFBundleVersion</key><string>42</string>
<key>CFBundleShortVersionString</key><string>1.2</string>
<key>LSMinimumSystemVersion</key><string>13.0</string>
)") + (withIcon ? "<key>CFBundleIconFile</key><string>AppIcon</string>\n" : "") +
           "</dict></plist>\n";
}

/// An app bundle at `relative` under the folder, with an "AppIcon.icns" resource when asked.
inline std::filesystem::path makeApp(const TempDir& dir, const std::string& relative, bool withIcon = true) {
    dir.write(relative + "/Contents/Info.plist", infoPlist(withIcon));
    dir.write(relative + "/Contents/MacOS/Example", "binary");
    if (withIcon)
        dir.write(relative + "/Contents/Resources/AppIcon.icns", "icns bytes");
    return dir / relative;
}

/// An Xcode archive at `relative` under the folder holding the example app.
inline std::filesystem::path makeArchive(const TempDir& dir, const std::string& relative) {
    makeApp(dir, relative + "/Products/Applications/Example.app");
    dir.write(relative + "/Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>ApplicationProperties</key><dict>
<key>ApplicationPath</key><string>Applications/Example.app</string></dict></dict></plist>
)");
    return dir / relative;
}

/// hdiutil as a disk image nobody attached yet meets it: `info` fails, `attach` mounts the
/// image at `mountPoint`, `detach` succeeds.
inline void installAttachingHdiutil(StandIns& tools, const std::filesystem::path& mountPoint) {
    const std::string attached =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>system-entities</key>"
        "<array><dict><key>mount-point</key><string>" +
        mountPoint.string() + "</string></dict></array></dict></plist>\n";
    tools.install("hdiutil", {{.whenArgs = {"info"}, .exitCode = 1},
                              {.whenArgs = {"attach"}, .out = attached},
                              {.whenArgs = {"detach"}}});
}

} // namespace tarvo::test
