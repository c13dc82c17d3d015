/*
 * Two plain QObjects that carry only the object names Form4 and Form5. The TaForm1 argument is
 * ignored.
 */
#include "reports/layouts.h"

namespace lavena {

TForm4::TForm4(TaForm1&, QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("Form4"));
}

TForm5::TForm5(TaForm1&, QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("Form5"));
}

}  // namespace lavena
