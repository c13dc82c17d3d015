/*
 * Constructs the terminal window as a named widget bound to the console that drives it.
 */
#include "terminal/tform2.h"

#include "app/console.h"

namespace lavena {

TForm2::TForm2(TaForm1& console, QWidget* parent) : QWidget(parent), console_(console) {
    setObjectName(QStringLiteral("Form2"));
    (void)console_;
}

}  // namespace lavena
