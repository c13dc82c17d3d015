// The console as the terminal's host: opening the terminal window in entry or exit mode, and what
// the terminal asks of the console while it serves customers.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "gui/console/console.h"
#include "gui/terminal/tform2.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/spinfield.h"

namespace lavena {

void TaForm1::SCButton6Click() {
    openTerminal(false);
}

void TaForm1::SCButton7Click() {
    openTerminal(true);
}

void TaForm1::sdvig() {
    terminal_->shiftControls(state_.vert - state_.oldvert);
}

void TaForm1::openTerminal(bool exitMode) {
    if (!terminal_)
        throw std::logic_error("The terminal window does not exist yet");
    terminal_->setMessageTime(se_time1->value() * 1000);
    sdvig();
    terminal_->showMode(exitMode);
    // A picture that cannot be shown ends the opening here; what came before stays done.
    terminal_->openOver(readPicture(exitMode ? state_.exit_bg_path : state_.entry_bg_path), exitMode);
    state_.exit_mode = exitMode;
}

void TaForm1::autoOpen(QTimer* timer, void (TaForm1::*opening)()) {
    // The timer waits while a failure is on screen, then tries again after its interval.
    timer->stop();
    try {
        (this->*opening)();
    } catch (const std::exception& e) {
        dialogs().error(QString::fromUtf8(e.what()));
        timer->start();
    }
}

void TaForm1::Timer1Timer() {
    autoOpen(Timer1, &TaForm1::SCButton6Click);
}

void TaForm1::Timer2Timer() {
    autoOpen(Timer2, &TaForm1::SCButton7Click);
}

QString TaForm1::closeCode() const {
    return e_password->text();
}

QString TaForm1::certificateCode() const {
    return e_password2->text();
}

QString TaForm1::reportCode() const {
    return e_password3->text();
}

int TaForm1::freeMinutes() const {
    return se_intime->value();
}

QString TaForm1::freeMinutesText() const {
    return se_intime->textValue();
}

QString TaForm1::logoText() const {
    return e_logo->text();
}

bool TaForm1::printingEnabled() const {
    return cb_print->isChecked();
}

bool TaForm1::operatorPostBusy() const {
    return cbb_post1->currentIndex() != 0;
}

void TaForm1::markOperatorPostBusy() {
    cbb_post1->setCurrentIndex(1);
}

void TaForm1::printCertificate() {
    btn_spravka->click();
}

void TaForm1::sendPreviousDayReport() {
    btn_otchet1->click();
}

}  // namespace lavena
