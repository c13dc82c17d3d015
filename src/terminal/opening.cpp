// Opening the terminal window from the console, in entry or exit mode.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/console.h"
#include "app/dialogs.h"
#include "app/spinfield.h"
#include "terminal/tform2.h"

namespace lavena {

void TaForm1::SCButton6Click() {
    openTerminal(false);
}

void TaForm1::SCButton7Click() {
    openTerminal(true);
}

void TaForm1::sdvig() {
    TForm2& t = *terminal_;
    const int shift = state_.vert - state_.oldvert;
    for (QWidget* w : std::initializer_list<QWidget*>{t.SCButton5, t.SCButton14, t.Label1, t.GroupBox1,
                                                      t.Edit1, t.SCButton12, t.SCButton13}) {
        w->move(w->x(), w->y() + shift);
    }
}

void TaForm1::openTerminal(bool exitMode) {
    if (!terminal_)
        throw std::logic_error("The terminal window does not exist yet");
    TForm2& t = *terminal_;

    const int message = se_time1->value() * 1000;
    t.Timer1->setInterval(message);
    t.Timer2->setInterval(message);

    sdvig();
    if (exitMode)
        t.Label1->hide();
    t.SCButton5->setText(exitMode ? QStringLiteral("Получить талон на выезд")
                                  : QStringLiteral("Получить талон на самообслуживание"));
    t.SCButton14->setVisible(!exitMode);

    // A picture that cannot be shown ends the opening here; what came before stays done.
    loadPicture(t.img1, exitMode ? state_.exit_bg_path : state_.entry_bg_path);

    // Borderless over the whole work area; the layout follows the width that results.
    t.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    const QRect area = t.workArea();
    t.setGeometry(area);
    t.img1->setGeometry(0, 0, area.width(), area.height());
    const int half = t.width() / 2;
    for (QWidget* w : std::initializer_list<QWidget*>{t.Label1, t.SCButton5, t.GroupBox1, t.Edit1}) {
        w->move(half - w->width() / 2, w->y());
    }
    t.SCButton13->move(t.Edit1->x() + t.Edit1->width() + 6, t.SCButton13->y());
    QList<QWidget*> aligned = {t.SCButton12, t.SCButton16, t.SCButton15};
    if (!exitMode)
        aligned.append(t.SCButton14);
    for (QWidget* w : aligned)
        w->move(t.SCButton5->x(), w->y());

    t.Edit1->setText(QStringLiteral("8"));
    t.show();
    t.activateWindow();
    t.SCButton5->setFocus();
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

}  // namespace lavena
