#include "print/printer.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "domain/clock.h"
#include "io/filemodes.h"
#include "print/keptforms.h"

namespace lavena {

PrintError::PrintError(PrinterState printer_, JobState job_, const QString& detail_)
    : std::runtime_error(QString(QStringLiteral("Принтер %1 не напечатал форму").arg(printer_.name) +
                                 (detail_.isEmpty() ? QString() : QStringLiteral(": ") + detail_))
                             .toStdString()),
      printer(std::move(printer_)),
      job(job_),
      detail(detail_) {}

PdfFolderOutput::PdfFolderOutput(QString folder, const Clock& clock)
    : folder_(std::move(folder)), clock_(clock) {}

QString PdfFolderOutput::nextPath(const Layout& layout) const {
    const QDir dir(folder_);
    // Two forms within one second get distinct names.
    const QString stem =
        layout.name + QLatin1Char('-') + clock_.now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = dir.absoluteFilePath(stem + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = dir.absoluteFilePath(stem + QStringLiteral("-%1.pdf").arg(n));
    }
    return path;
}

PrintResult PdfFolderOutput::print(const Layout& layout) {
    QDir dir(folder_);
    if (!dir.mkpath(QStringLiteral("."))) {
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(folder_).toStdString());
    }
    const QString path = nextPath(layout);
    writePdf(layout, path);
    restrictToGroup(path);  // a ticket carries the customer's phone number
    noteKeptFormHolder(folder_, path, layout.holder);
    written_.append(path);
    PrintResult result;
    result.file = path;
    return result;
}

DefaultPrinterOutput::DefaultPrinterOutput(const Clock& clock, PrintQueue& queue)
    : fallback_(keptFormsFolder(), clock), queue_(queue) {}

PrintResult DefaultPrinterOutput::print(const Layout& layout) {
    const PrinterState printer = queue_.defaultPrinter();
    if (printer.condition == PrinterCondition::NotFound) {
        PrintResult result = fallback_.print(layout);
        result.onPaper = false;
        return result;
    }
    if (!printer.takesJobs())
        throw PrintError(printer, JobState::Unknown, printer.message);

    // The page goes to the server as the same PDF the fallback would keep: one page of the roll's size.
    QTemporaryDir tmp;
    if (!tmp.isValid())
        throw std::runtime_error("Cannot make a temporary folder for the print job");
    const QString pdf = tmp.filePath(layout.name + QStringLiteral(".pdf"));
    writePdf(layout, pdf, PdfFile::ForJob);
    QString refused;
    const int job =
        queue_.submit(printer.name, pdf, layout.name, QSizeF(layout.pageWidth, layout.pageLength), &refused);
    if (job == 0)
        throw PrintError(queue_.defaultPrinter(), JobState::Unknown, refused);

    JobState state = JobState::Unknown;
    for (QDeadlineTimer deadline(followMs_);;) {
        state = queue_.jobState(printer.name, job);
        switch (state) {
            case JobState::Completed:
                return {};
            case JobState::Held:
            case JobState::Stopped:
            case JobState::Canceled:
            case JobState::Aborted:
                queue_.cancel(printer.name, job);
                throw PrintError(queue_.defaultPrinter(), state, QString());
            case JobState::Pending: {
                // A job waits while its printer stopped on it (out of paper, jammed): no use waiting on.
                const PrinterState now = queue_.defaultPrinter();
                if (!now.takesJobs()) {
                    queue_.cancel(printer.name, job);
                    throw PrintError(now, state, QString());
                }
                break;
            }
            case JobState::Processing:
            case JobState::Unknown:
                break;
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(static_cast<unsigned long>(pollMs_));
    }
    // Still on its way: a printer that is working on it will finish it; one that has stopped since
    // would print it long after the customer left, so the job is withdrawn.
    const PrinterState now = queue_.defaultPrinter();
    if (state == JobState::Processing && now.ready())
        return {};
    queue_.cancel(printer.name, job);
    throw PrintError(now, state, QString());
}

}  // namespace lavena
