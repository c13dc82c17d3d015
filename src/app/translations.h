#pragma once

#include <QStringList>

class QCoreApplication;

namespace lavena {

// Loads Qt's own Russian texts (standard buttons, file dialog, message boxes) into the application,
// whatever the system's language: staff read Russian everywhere. Returns the catalogs that were
// loaded; an empty list means Qt's translations are not installed and Qt's texts stay English.
QStringList installRussianTranslations(QCoreApplication& app);

// Number and date formats: the system's, unless the system names none (the C locale of a bare
// session), in which case Russian, so that a gate never prints "12 Dec 2026" or a decimal point.
void useRussianFormatsUnlessSet();

}  // namespace lavena
