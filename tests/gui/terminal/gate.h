#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui/terminal/gateterminal.h"
#include "gui/widgets/spinfield.h"
#include "store/store.h"
#include "support/fixture.h"

namespace lavena::test {

// A program started in a temporary installation with its terminal window on a fixed 1024 × 768
// screen, and the touches a customer makes on it.
struct Kiosk {
    explicit Kiosk(Installation& inst, QRect screen = QRect(0, 0, 1024, 768)) : inst(inst) {
        program = inst.start();
        console = program->console();
        t = program->terminal();
        t->workArea = [screen]() { return screen; };
    }

    void openEntry() { child<QPushButton>(console, "SCButton6")->click(); }
    void openExit() { child<QPushButton>(console, "SCButton7")->click(); }

    // A touch on a control, as a person makes it: only a shown, enabled control takes it.
    void touch(QWidget* w) {
        QVERIFY2(w->isVisible(), qPrintable(w->objectName() + QStringLiteral(" is not shown")));
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QCoreApplication::sendPostedEvents();  // what the program does once the touch is handled
    }
    void digits(const QString& text) {
        for (QChar c : text) {
            for (QPushButton* b : keypadOf(t)) {
                if (b->text() == QString(c))
                    touch(b);
            }
        }
    }
    void visit(const QTime& in, PostType post, const QDate& day = {}) {
        Store store;
        store.open(inst.dbPath());
        store.enterVisit(day.isValid() ? day : inst.clock.today(), in, QStringLiteral("89990000000"), post,
                         1);
    }

    Installation& inst;
    std::unique_ptr<Program> program;
    OperatorConsole* console = nullptr;
    GateTerminal* t = nullptr;
};

}  // namespace lavena::test
