#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>

namespace lavena {

// What a printer can do for the next ticket, read from the print server before printing.
enum class PrinterCondition {
    Ready,         // idle or printing, taking jobs, nothing wrong reported
    NotFound,      // no default printer (or no print server at all)
    Stopped,       // paused by staff or stopped after an error
    NotAccepting,  // the queue refuses new jobs
    NoPaper,       // media-empty, media-needed
    PaperJam,      // media-jam
    Offline,       // offline, connecting-to-device, shutdown
    Fault,         // another error the printer reports
};

struct PrinterState {
    QString name;  // the destination's name; empty when there is none
    PrinterCondition condition = PrinterCondition::NotFound;
    QStringList reasons;     // printer-state-reasons as reported, "none" dropped
    QString message;         // printer-state-message, when the server gives one
    bool stopped = false;    // the queue is stopped (paused, or stopped after an error)
    bool accepting = false;  // the queue takes new jobs
    bool ready() const { return condition == PrinterCondition::Ready; }
    // Whether a job may be sent at all. A running queue takes it even when it reports a problem:
    // a reason such as media-empty may be left over from before the paper was filled, and only a
    // job tells; a job it cannot print is seen failing and withdrawn.
    bool takesJobs() const { return !name.isEmpty() && !stopped && accepting; }
};

// IPP printer states (RFC 8011): 3 idle, 4 processing, 5 stopped.
inline constexpr int kPrinterIdle = 3;
inline constexpr int kPrinterProcessing = 4;
inline constexpr int kPrinterStopped = 5;

// Decides what a printer's reported state means for the next ticket. A stopped queue counts as
// stopped even when it also reports its cause: the operator has to start it again either way.
// Reasons that only warn ("-warning", "-report") do not keep a ticket from being printed.
PrinterState classifyPrinter(const QString& name, int ippState, bool accepting, const QStringList& reasons,
                             const QString& message = {});

// What became of a submitted job.
enum class JobState { Pending, Held, Processing, Stopped, Canceled, Aborted, Completed, Unknown };

// The machine's print queues. The real one asks CUPS; a machine without a print server simply has
// no printer.
class PrintQueue {
public:
    virtual ~PrintQueue() = default;
    // The default destination and its state.
    virtual PrinterState defaultPrinter() = 0;
    // Submits a PDF file as one job of one copy on paper of the given size; returns the job's id, or
    // 0 with *error set when the server refused it.
    virtual int submit(const QString& printer, const QString& pdfPath, const QString& title,
                       const QSizeF& pageMm, QString* error) = 0;
    virtual JobState jobState(const QString& printer, int job) = 0;
    // Withdraws a job that is not going to be printed in time, so it does not come out later.
    virtual void cancel(const QString& printer, int job) = 0;
};

// The print server named by the usual CUPS settings (CUPS_SERVER, client.conf, the local socket).
class CupsPrintQueue final : public PrintQueue {
public:
    PrinterState defaultPrinter() override;
    int submit(const QString& printer, const QString& pdfPath, const QString& title, const QSizeF& pageMm,
               QString* error) override;
    JobState jobState(const QString& printer, int job) override;
    void cancel(const QString& printer, int job) override;
};

}  // namespace lavena
