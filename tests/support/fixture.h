#pragma once

#include <QTemporaryDir>
#include <memory>

#include "app/program.h"
#include "gui/console/console.h"
#include "mock/fixedclock.h"
#include "mock/recordingclocksetter.h"
#include "mock/recordingdialogs.h"
#include "print/printer.h"
#include "support/controls.h"

namespace lavena::test {

// A temporary application directory holding a new installation (pictures, database and settings
// file made by the same code as `lavena --init`), and the services a program started there gets:
// a fixed clock and dialogs that record instead of blocking.
class Installation {
public:
    Installation();

    QString dir() const { return tmp_.path(); }
    QString file(const QString& name) const { return tmp_.filePath(name); }
    QString dbPath() const { return file(QStringLiteral("lavena.db")); }
    SettingsFile settings() const { return SettingsFile(dir()); }

    // Starts the whole program here with these command-line parameters.
    std::unique_ptr<Program> start(const QStringList& arguments = {});

    Services services(const QStringList& arguments = {});

    RecordingDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0))};

private:
    QTemporaryDir tmp_;

public:
    // Where a test prints on a real print server instead: its output and the queue whose state the
    // console shows. Neither by default.
    PrintOutput* printOutput = nullptr;
    PrintQueue* printQueue = nullptr;
    // Printed forms land as PDF files in the folder "print" of the installation.
    PdfFolderOutput printer{tmp_.filePath(QStringLiteral("print")), clock};
    // No service keeps the machine's clock unless a test says one does.
    std::function<std::optional<QString>()> timeKeeper;
    // The folder of the program's shipped default pictures; none unless a test makes one.
    QString shippedPictures;
    // The clock is never set for real; no time server is asked unless a test sets fetchTime.
    RecordingClockSetter clockSetter;
    // How long the printer and the server may be away before an alert; a test shortens them.
    AlertLimits alertLimits;
    bool startedAfterUncleanStop = false;
    std::function<QDateTime(const QString&, int)> fetchTime = [](const QString&, int) -> QDateTime {
        throw std::runtime_error("no time server in tests");
    };
};

}  // namespace lavena::test

namespace lavena {
class TextGrid;
}

namespace lavena::test {

// Clicks a cell of a grid as a person would (the grid's window must be shown).
void clickCell(TextGrid* grid, int column, int row);

// Text lines of a PDF (pdftotext -layout), blank lines dropped and runs of blanks reduced to one.
QStringList pdfLines(const QString& path);
// What pdfinfo says of a PDF (page count, page size).
QString pdfInfo(const QString& path);

// Types text into a widget key by key, as a person would; any letters, not only ASCII.
void typeText(QWidget* widget, const QString& text);

}  // namespace lavena::test
