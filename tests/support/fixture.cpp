/*
 * Builds a new installation in a temporary folder, assembles the Services a program gets from the
 * Installation's public fields, and starts the program with them. Free helpers read PDFs through
 * the pdftotext and pdfinfo tools, type text key by key, and click grid cells through the
 * viewport.
 */
#include "support/fixture.h"

#include <QProcess>
#include <QTest>

#include "app/install.h"
#include "gui/widgets/textgrid.h"

namespace lavena::test {

Installation::Installation() {
    // Pictures of the 1024 x 768 screen the terminal tests lay the window out on.
    createInstallation(tmp_.path(), tmp_.path(), QSize(1024, 768));
}

Services Installation::services(const QStringList& arguments) {
    Services s;
    s.appDir = dir();
    s.arguments = arguments;
    s.dialogs = &dialogs;
    s.clock = &clock;
    // A test's own output, when set, takes the place of the PDF folder.
    s.printer = printOutput ? printOutput : &printer;
    s.printQueue = printQueue;
    s.clockSetter = &clockSetter;
    s.fetchTime = fetchTime;
    s.shippedPictures = shippedPictures;
    s.timeKeeper = timeKeeper;
    s.alertLimits = alertLimits;
    s.startedAfterUncleanStop = startedAfterUncleanStop;
    return s;
}

std::unique_ptr<Program> Installation::start(const QStringList& arguments) {
    return std::make_unique<Program>(services(arguments));
}

namespace {

QString run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    // A timeout after 30 s or a nonzero exit gives the marker text instead of output, so pdfLines
    // then returns that one line.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

QStringList pdfLines(const QString& path) {
    QStringList out;
    const QString text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    for (const QString& line : text.split(u'\n')) {
        if (!line.trimmed().isEmpty())
            out << line.simplified();
    }
    return out;
}

QString pdfInfo(const QString& path) {
    return run(QStringLiteral("pdfinfo"), {path});
}

void typeText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        // Printable ASCII goes as a key click; anything else is sent as Key_unknown carrying the
        // character as text.
        if (c.unicode() < 128 && c.unicode() >= 32) {
            QTest::keyClick(widget, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

void clickCell(TextGrid* grid, int column, int row) {
    const QModelIndex index = grid->cells()->index(row, column);
    // Scrolling first keeps the clicked point inside the viewport.
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

}  // namespace lavena::test
