#include "support/fixture.h"

#include <QTest>

#include "app/install.h"
#include "app/textgrid.h"

namespace lavena::test {

Installation::Installation() {
    createInstallation(tmp_.path(), tmp_.path());
}

Services Installation::services(const QStringList& arguments) {
    Services s;
    s.appDir = dir();
    s.arguments = arguments;
    s.dialogs = &dialogs;
    s.clock = &clock;
    s.printer = &printer;
    s.clockSetter = &clockSetter;
    s.fetchTime = fetchTime;
    return s;
}

std::unique_ptr<Program> Installation::start(const QStringList& arguments) {
    return std::make_unique<Program>(services(arguments));
}

void typeText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 128 && c.unicode() >= 32) {
            QTest::keyClick(widget, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

void clickCell(TextGrid* grid, int column, int row) {
    const QModelIndex index = grid->cells()->index(row, column);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

}  // namespace lavena::test
