/*
 * Constructs the entry and exit ticket layouts as named objects; neither keeps the console it is
 * given.
 */
#include "visits/layouts.h"

namespace lavena {

TForm3::TForm3(TaForm1&, QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("Form3"));
}

TForm6::TForm6(TaForm1&, QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("Form6"));
}

}  // namespace lavena
