/*
 * Classifies a print server's printer state into one condition for the next ticket, and submits,
 * polls and cancels PDF jobs through libcups. defaultPrinter reads the default destination's state
 * options and passes them to classifyPrinter, which needs no server. The id that submit returns is
 * what jobState and cancel take. Built without libcups, the same methods report no printer, refuse
 * every job and know no job's state.
 */
#include "io/printqueue.h"

#ifdef LAVENA_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace lavena {

// The fields are filled before any decision, so even a NotFound result carries the flags and the
// reasons as cleaned.
PrinterState classifyPrinter(const QString& name, int ippState, bool accepting, const QStringList& reasons,
                             const QString& message) {
    PrinterState s;
    s.name = name;
    s.message = message;
    s.stopped = ippState == kPrinterStopped;
    s.accepting = accepting;
    for (const QString& r : reasons) {
        if (!r.isEmpty() && r != QLatin1String("none"))
            s.reasons << r;
    }
    // An empty name means no destination, whatever the state or reasons say.
    if (name.isEmpty()) {
        s.condition = PrinterCondition::NotFound;
        return s;
    }
    // "media-empty-error" and "media-empty" mean the same; a "-warning" or "-report" suffix only informs.
    const auto has = [&s](const char* reason) {
        for (const QString& r : s.reasons) {
            if (r.endsWith(QLatin1String("-warning")) || r.endsWith(QLatin1String("-report")))
                continue;
            QString base = r;
            if (base.endsWith(QLatin1String("-error")))
                base.chop(6);
            if (base == QLatin1String(reason))
                return true;
        }
        return false;
    };
    // The first match wins. A stopped queue that also reports "media-empty" is NoPaper, and
    // "media-jam" is only looked at when no paper reason is present.
    if (has("media-empty") || has("media-needed") || has("input-tray-missing"))
        s.condition = PrinterCondition::NoPaper;
    else if (has("media-jam"))
        s.condition = PrinterCondition::PaperJam;
    else if (ippState == kPrinterStopped)
        s.condition = PrinterCondition::Stopped;
    else if (!accepting)
        s.condition = PrinterCondition::NotAccepting;
    else if (has("offline") || has("connecting-to-device") || has("shutdown") || has("timed-out"))
        s.condition = PrinterCondition::Offline;
    else if (has("paused") || has("stopped"))
        s.condition = PrinterCondition::Stopped;
    else if (has("door-open") || has("cover-open") || has("other") || has("marker-supply-empty") ||
             has("toner-empty"))
        s.condition = PrinterCondition::Fault;
    else
        s.condition = PrinterCondition::Ready;
    return s;
}

#ifdef LAVENA_HAVE_CUPS

namespace {

// An option the destination lacks gives an empty text.
QString option(cups_dest_t* dest, const char* name) {
    return QString::fromUtf8(cupsGetOption(name, dest->num_options, dest->options));
}

}  // namespace

PrinterState CupsPrintQueue::defaultPrinter() {
    // A null name asks for the default destination.
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest)
        return classifyPrinter(QString(), 0, false, {});
    const QString name = QString::fromUtf8(dest->name);
    // A missing state reads as 0, which is not kPrinterStopped, so the queue does not count as
    // stopped.
    const int state = option(dest, "printer-state").toInt();
    // Only an explicit "false" refuses, so a missing option counts as accepting.
    const bool accepting = option(dest, "printer-is-accepting-jobs") != QLatin1String("false");
    // Comma-separated keywords, e.g. "media-empty-error,offline-report" gives two reasons.
    const QStringList reasons =
        option(dest, "printer-state-reasons").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString message = option(dest, "printer-state-message");
    // Freed only after every option has been copied into a QString.
    cupsFreeDests(1, dest);
    return classifyPrinter(name, state, accepting, reasons, message);
}

int CupsPrintQueue::submit(const QString& printer, const QString& pdfPath, const QString& title,
                           const QSizeF& pageMm, QString* error) {
    cups_option_t* options = nullptr;
    int count = 0;
    // Size with two decimals: a 80 by 150.5 mm page gives "Custom.80.00x150.50mm".
    const QByteArray media = QStringLiteral("Custom.%1x%2mm")
                                 .arg(pageMm.width(), 0, 'f', 2)
                                 .arg(pageMm.height(), 0, 'f', 2)
                                 .toLatin1();
    count = cupsAddOption("media", media.constData(), count, &options);
    count = cupsAddOption("copies", "1", count, &options);
    count = cupsAddOption("sides", "one-sided", count, &options);
    // The path goes in the local 8-bit encoding because it names a file, while the printer name
    // and title go in UTF-8.
    const int job =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(), pdfPath.toLocal8Bit().constData(),
                       title.toUtf8().constData(), count, options);
    cupsFreeOptions(count, options);
    // A refused job gives 0, never a negative id, and the server's message is given only when a
    // place for it was passed.
    if (job <= 0 && error)
        *error = QString::fromUtf8(cupsLastErrorString());
    return job > 0 ? job : 0;
}

// The printer is not needed: the job is found by its id alone.
JobState CupsPrintQueue::jobState(const QString&, int job) {
    // One job's state by its id: listing the queue's jobs would read its whole history.
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
    // cupsDoRequest frees the request itself, so only the response is deleted below.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    JobState out = JobState::Unknown;
    // No response, or a response without job-state, leaves Unknown.
    if (ipp_attribute_t* a = response ? ippFindAttribute(response, "job-state", IPP_TAG_ENUM) : nullptr) {
        switch (ippGetInteger(a, 0)) {
            case IPP_JSTATE_PENDING:
                out = JobState::Pending;
                break;
            case IPP_JSTATE_HELD:
                out = JobState::Held;
                break;
            case IPP_JSTATE_PROCESSING:
                out = JobState::Processing;
                break;
            case IPP_JSTATE_STOPPED:
                out = JobState::Stopped;
                break;
            case IPP_JSTATE_CANCELED:
                out = JobState::Canceled;
                break;
            case IPP_JSTATE_ABORTED:
                out = JobState::Aborted;
                break;
            case IPP_JSTATE_COMPLETED:
                out = JobState::Completed;
                break;
            default:
                break;
        }
    }
    ippDelete(response);
    return out;
}

void CupsPrintQueue::cancel(const QString& printer, int job) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(), job, 0);
}

#else  // built without libcups: there is never a printer, every form goes to the PDF folder

// Always NotFound, so takesJobs() is false and nothing is submitted.
PrinterState CupsPrintQueue::defaultPrinter() {
    return classifyPrinter(QString(), 0, false, {});
}

// Refuses the way a server refusal does: 0 with an error text.
int CupsPrintQueue::submit(const QString&, const QString&, const QString&, const QSizeF&, QString* error) {
    if (error)
        *error = QStringLiteral("built without CUPS");
    return 0;
}

JobState CupsPrintQueue::jobState(const QString&, int) {
    return JobState::Unknown;
}

void CupsPrintQueue::cancel(const QString&, int) {}

#endif

}  // namespace lavena
