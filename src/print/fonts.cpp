/*
 * Makes a Tahoma face available to the forms: the installed family when there is one, otherwise
 * the tahoma*.ttf files of tahomaFolder() registered with the application.
 */
#include "print/fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

namespace lavena {

QString tahomaFolder() {
    const QString custom = qEnvironmentVariable("LAVENA_FONT_DIR");
    return custom.isEmpty() ? QStringLiteral("/usr/share/wine/fonts") : custom;
}

bool ensureFormFonts() {
    // Decided once per process, at the first call made with an application running; calls before
    // that return false and leave the work for later.
    static bool registered = false;
    static bool available = false;
    if (registered || !QGuiApplication::instance())
        return available;
    registered = true;
    available = QFontDatabase::hasFamily(QStringLiteral("Tahoma"));
    if (available)
        return true;
    const QDir dir(tahomaFolder());
    for (const QString& name : dir.entryList({QStringLiteral("tahoma*.ttf")}, QDir::Files)) {
        if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0)
            available = true;
    }
    return available;
}

}  // namespace lavena
