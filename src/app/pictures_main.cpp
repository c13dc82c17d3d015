// Build helper: draws the default background pictures shipped in share/, at the screen sizes gates
// commonly have, so that staff can pick a fitting one on the settings tab after changing a screen.
//   lavena_pictures DIR

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "app/install.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: lavena_pictures DIR\n");
        return 2;
    }
    const QDir dir(app.arguments().at(1));
    if (!QDir().mkpath(dir.path()))
        return 1;
    for (const QSize size : {QSize(1024, 768), QSize(1280, 1024), QSize(1920, 1080)}) {
        const QString suffix = QStringLiteral("-%1x%2.bmp").arg(size.width()).arg(size.height());
        for (const bool exitGate : {false, true}) {
            const QString path =
                dir.filePath((exitGate ? QStringLiteral("exit") : QStringLiteral("entry")) + suffix);
            if (!lavena::defaultPicture(size, exitGate).save(path, "BMP")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
    }
    return 0;
}
