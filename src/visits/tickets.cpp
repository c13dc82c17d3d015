// The print button of the terminal: registering a car at entry, settling it at exit.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/console.h"
#include "terminal/tform2.h"

namespace lavena {

void TForm2::SCButton12Click() {
    if (!console_.e_password->text().isEmpty() && Edit1->text() == console_.e_password->text()) {
        hide();
        Edit1->setText(QStringLiteral("8"));
        Label1->hide();
        SCButton12->hide();
        SCButton16->show();
        SCButton5->setEnabled(true);
        SCButton14->setEnabled(true);
        state_.exit_mode = false;
        return;
    }
    Timer1->start();
}

}  // namespace lavena
