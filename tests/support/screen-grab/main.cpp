// Saves one X window (or the whole screen) of the running display as a picture, for the
// screenshots of the desktop program and the test that reads its pixels:
//   ScreenGrab <window id | root> <file.png | file.ppm>   (the format follows the name)

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ScreenGrab <window id | root> <file.png | file.ppm>\n");
        return 64;
    }
    QGuiApplication application(argc, argv);
    const std::string which = argv[1];
    const WId window = which == "root" ? 0 : static_cast<WId>(std::stoull(which, nullptr, 0));
    QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
    if (picture.isNull() || !picture.save(argv[2])) {
        std::fprintf(stderr, "could not grab window %s\n", argv[1]);
        return 1;
    }
    return 0;
}
