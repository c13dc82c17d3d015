/*
 * Loads Qt's Russian catalogs into the application whatever the system language, and picks Russian
 * number and date formats only when the system locale is C.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace lavena {

QStringList installRussianTranslations(QCoreApplication& app) {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QStringList loaded;
    for (const QString& catalog : {QStringLiteral("qtbase")}) {
        auto* translator = new QTranslator(&app);
        // A translator that fails to load or install is deleted at once, so the application owns
        // only installed ones and the returned list names just those.
        if (translator->load(russian, catalog, QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            loaded << translator->filePath();
        } else {
            delete translator;
        }
    }
    return loaded;
}

void useRussianFormatsUnlessSet() {
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

}  // namespace lavena
