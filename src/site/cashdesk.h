#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>
#include <optional>

#include "domain/cashdesk.h"
#include "print/shiftreport.h"

namespace lavena {

class Clock;
class PrintOutput;
class SiteSettings;
class Store;

// The desk as it stands now, read from the database: the open shift (either gate's console may have
// opened it), its figures and rows, and the exit tickets that wait for payment.
struct DeskState {
    std::optional<Shift> shift;
    ShiftFigures figures;        // of the open shift; empty without one
    QVector<Payment> payments;   // of the open shift, cancellations included, in order
    QVector<CashMove> moves;     // of the open shift
    QVector<UnpaidExit> unpaid;  // newest first
    // Each payment's cancellation, by the cancelled payment's id.
    QHash<qint64, qint64> cancelledBy;
};

// What came of a shift's close: its report, and where the report went.
struct ShiftClosing {
    ShiftReport report;
    Money difference;  // counted less expected
    bool onPaper = false;
    QString file;        // the PDF kept when the report did not go to paper
    QString notPrinted;  // why it did not, when printing was asked and failed
};

// The cash desk: customers pay their exit tickets to the administrator, who keeps a shift. Every
// payment is recorded against its ticket by its stored amount, every cancellation is a row of its
// own, and a shift's close compares the cash counted with what its rows say the drawer holds. Either
// gate's console works against the same database: a second payment of a ticket is refused there.
class CashDesk : public QObject {
    Q_OBJECT
public:
    CashDesk(Store& store, const Clock& clock, const SiteSettings& settings, PrintOutput* printer,
             QObject* parent = nullptr);

    // Whether the database keeps the desk's tables (an old database not yet upgraded: no).
    bool available() const;
    // The desk now: the open shift and the tickets that wait, from the oldest day a waiting ticket
    // may belong to (the open shift's first day, or today) up to today. Throws DbError.
    DeskState read() const;

    // The buttons, with what staff typed. Each throws CashDeskError with a message in Russian for
    // staff, or DbError; each is committed when it returns, and `changed` follows.
    Shift openShift(const QString& cashier, const QString& cashTyped);
    Payment pay(qint64 visitId, PayMethod method);
    Payment cancel(qint64 paymentId, const QString& reason);
    CashMove putIn(const QString& amountTyped, const QString& reason);
    CashMove takeOut(const QString& amountTyped, const QString& reason);
    // Closes the open shift with the cash counted and prints its report on the roll (a PDF kept
    // when printing is off or fails). The shift is closed whatever becomes of the report.
    ShiftClosing closeShift(const QString& countedTyped);

    // The report of a shift, open or closed, as its rows say now.
    ShiftReport reportOf(const Shift& shift) const;

signals:
    // A shift opened or closed, a payment or a move recorded: the desk's views read it anew.
    void changed();
    // A ticket was paid: its car may leave.
    void paid(const Payment& payment);
    // A shift was closed; its difference may be told to the owner.
    void shiftClosed(const ShiftClosing& closing);

private:
    void requireTables() const;
    Shift requireOpenShift() const;

    Store& store_;
    const Clock& clock_;
    const SiteSettings& settings_;
    PrintOutput* printer_;
};

}  // namespace lavena
