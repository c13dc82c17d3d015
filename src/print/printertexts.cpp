/*
 * Turns printer and job states into short Russian texts for staff. printerStatusText gives each
 * named printer condition a fixed phrase; Fault, and any value the switch does not name, falls
 * through to a general error text followed by the printer's own reasons. printFailureText first
 * checks whether the failure is a PrintError. For one, a printer that is not ready is described by
 * its status. Only when the printer looks ready does the job's state choose the phrase, ending in
 * a refusal text with the error's detail when the job state says nothing.
 */
#include "print/printertexts.h"

#include "print/printer.h"

namespace lavena {

QString printerStatusText(const PrinterState& state) {
    switch (state.condition) {
        case PrinterCondition::Ready:
            return QStringLiteral("Принтер готов");
        case PrinterCondition::NotFound:
            return QStringLiteral("Принтер не найден: талоны сохраняются в PDF в папке print");
        case PrinterCondition::Stopped:
            return QStringLiteral("Принтер остановлен");
        case PrinterCondition::NotAccepting:
            return QStringLiteral("Принтер не принимает задания");
        case PrinterCondition::NoPaper:
            return QStringLiteral("Нет бумаги");
        case PrinterCondition::PaperJam:
            return QStringLiteral("Замятие бумаги");
        case PrinterCondition::Offline:
            return QStringLiteral("Принтер не на связи");
        case PrinterCondition::Fault:
            break;
    }
    // With an empty reasons list the text ends in ": " and nothing after it.
    return QStringLiteral("Ошибка принтера: ") + state.reasons.join(QStringLiteral(", "));
}

QString printFailureText(const std::exception& failure) {
    const auto* e = dynamic_cast<const PrintError*>(&failure);
    // Any other failure, such as a folder that could not be created, shows its own what() text,
    // read as UTF-8.
    if (!e)
        return QString::fromUtf8(failure.what());
    // The printer's own state says most; a printer that looks fine leaves the job's fate to tell.
    if (!e->printer.ready())
        return printerStatusText(e->printer);
    switch (e->job) {
        case JobState::Held:
            return QStringLiteral("Задание отложено");
        case JobState::Stopped:
            return QStringLiteral("Задание остановлено");
        case JobState::Canceled:
            return QStringLiteral("Задание отменено");
        case JobState::Aborted:
            return QStringLiteral("Задание прервано принтером");
        // DefaultPrinterOutput reports Pending or Processing with a ready printer when its follow
        // time ran out before the job finished.
        case JobState::Pending:
        case JobState::Processing:
            return QStringLiteral("Принтер не напечатал вовремя");
        case JobState::Completed:
        // Unknown is the state given when nothing was printed because the queue refused the job,
        // so the detail carries the queue's refusal text.
        case JobState::Unknown:
            break;
    }
    return e->detail.isEmpty() ? QStringLiteral("Принтер отказал в печати")
                               : QStringLiteral("Принтер отказал в печати: ") + e->detail;
}

}  // namespace lavena
