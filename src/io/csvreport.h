#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <stdexcept>

class QIODevice;

namespace lavena {

class Store;

// File names of the three visit reports, of the payments report and of the barriers report.
QString currentDayReportName(const QDate& day);                    // "15_05_2019_oper.csv"
QString previousDayReportName(const QDate& day);                   // "14_05_2019_itog.csv"
QString periodReportName(const QDate& first, const QDate& last);   // "2019_05_01_2019_05_15.csv"
QString paymentReportName(const QDate& first, const QDate& last);  // "2019_05_01_2019_05_15_oplaty.csv"
QString barrierReportName(const QDate& first, const QDate& last);  // "2019_05_01_2019_05_15_shlagbaum.csv"

// A report that could not be written whole: the rows could not be read, or the file not written.
// Such a report is not to be sent.
class ReportNotWritten : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the visit report of the visits that left between the two days (both included): a section
// for the self-service posts, then one for the operator post, each with a title, a header, one line
// per visit and a total line, then a line "Бонусы" with their count and value when bonuses were
// given. Each visit's line ends with what its exit ticket charged (empty for visits settled before
// charges were kept), and the total line with the sum of those; ";" between fields, CR LF after every line,
// numbers in the locale's form. A section whose data fails (a price that is not a number) does not vanish:
// the line "error;" with the failure's message stands where the section stopped, and the other section is
// still written; returns false then. Throws ReportNotWritten, with the reason in Russian, when the rows
// cannot be read or the device does not take the bytes.
bool writeVisitReport(QIODevice& out, Store& store, const QDate& first, const QDate& last,
                      const QLocale& locale = QLocale());

// Writes the payments report of the days (both included): a header, then one line per payment or
// cancellation made on them, in the order they were made, with its key, moment, means ("cash",
// "card", "none"), amount (a cancellation's is negative), shift, the payment it cancels and why, and
// its visit's exit date, time, phone number and what its exit ticket charged. Lines, separators and
// the cells of what people typed (the reason, the phone number) as in the visit report; dates,
// times and amounts in the locale's form. Throws ReportNotWritten, with the reason in Russian, when
// the database keeps no cash desk, the rows cannot be read or the device does not take the bytes.
void writePaymentReport(QIODevice& out, Store& store, const QDate& first, const QDate& last,
                        const QLocale& locale = QLocale());

// Writes the barriers report of the days (both included): a header, then, in the order of their
// moments, one line per opening by staff that took its pulse and per car over a loop without a
// ticket, each with its moment, gate ("въезд", "выезд"), kind ("открытие сотрудником", "без
// талона"), and for staff who and why. Lines, separators, moments and the cells of what people
// typed (who, why) as in the payments report. Throws ReportNotWritten, with the reason in Russian,
// when the database keeps no barriers, the rows cannot be read or the device does not take the bytes.
void writeBarrierReport(QIODevice& out, Store& store, const QDate& first, const QDate& last,
                        const QLocale& locale = QLocale());

}  // namespace lavena
