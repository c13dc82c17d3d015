#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "io/printqueue.h"
#include "print/layout.h"

namespace lavena {

class Clock;

// What became of one printed form.
struct PrintResult {
    bool onPaper = true;  // false: there was no printer, the form was only saved as a file
    QString file;         // the PDF written instead of paper, if any
};

// A form the printer did not print: the printer was not ready, refused the job, or the job ended
// without being printed. Staff read why from the printer's state and the job's.
class PrintError : public std::runtime_error {
public:
    PrintError(PrinterState printer, JobState job, const QString& detail);
    PrinterState printer;
    JobState job;  // Unknown when nothing was submitted
    QString detail;
};

// Where printed forms go. Every form the program prints passes through one of these.
class PrintOutput {
public:
    virtual ~PrintOutput() = default;
    // Prints one copy at once, without any dialog. Throws std::runtime_error (a PrintError where the
    // printer said why) when the form was not printed.
    virtual PrintResult print(const Layout& layout) = 0;
    // The folder where forms that did not come out on paper are kept as files; empty: none.
    virtual QString keptFolder() const { return {}; }
};

// Writes each form as a PDF file into a folder, named after the layout and the moment.
class PdfFolderOutput final : public PrintOutput {
public:
    PdfFolderOutput(QString folder, const Clock& clock);
    PrintResult print(const Layout& layout) override;
    QString keptFolder() const override { return folder_; }
    const QStringList& written() const { return written_; }
    // The path the next form would take, without writing it.
    QString nextPath(const Layout& layout) const;

private:
    QString folder_;
    const Clock& clock_;
    QStringList written_;
};

// The system's default printer. Where the machine has none, the form is written as a PDF into the
// folder "print" of the current directory instead, so that nothing is lost on a gate without a
// printer. The printer's state is read before each form: a form is not sent to a printer that is
// paused, out of paper or refusing jobs, where it would come out long after the customer left.
// After sending, the job is followed for a few seconds until it is printed or has failed.
class DefaultPrinterOutput final : public PrintOutput {
public:
    DefaultPrinterOutput(const Clock& clock, PrintQueue& queue);
    PrintResult print(const Layout& layout) override;
    QString keptFolder() const override { return fallback_.keptFolder(); }
    // How long a job is followed before it counts as stuck, and how often it is looked at.
    void setFollowTime(int ms, int pollMs = 100) {
        followMs_ = ms;
        pollMs_ = pollMs;
    }

private:
    PdfFolderOutput fallback_;
    PrintQueue& queue_;
    int followMs_ = 4000;
    int pollMs_ = 100;
};

}  // namespace lavena
