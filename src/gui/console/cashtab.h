#pragma once

#include <QList>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>

#include "domain/barrier.h"
#include "site/cashdesk.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace lavena {

class Dialogs;
struct ConsoleContext;
struct NowFigures;

// The cash desk tab: the exit tickets that wait for payment, paid in cash or by card, the open
// shift's payments with their cancellation, the shift opened, cash put in and taken out, the shift
// closed against the cash counted, and the shift's figures beside the day's cash total. Everything
// is the site's cash desk, read anew whenever the desk, the day's lists or the tab's visibility
// change; either gate's console may have changed it meanwhile. Where the wash has barriers, staff
// open one here for a reason, and try again the openings that failed.
class CashTab : public QWidget {
    Q_OBJECT
public:
    CashTab(ConsoleContext& context, QWidget* parent = nullptr);

    // Reads the desk and shows it; the picked ticket and payment stay picked while they are listed.
    // Throws DbError.
    void refresh();

    // --- what the buttons do; each throws CashDeskError or DbError for the error box ---
    void payInCash();      // "Наличными"
    void payByCard();      // "Картой"
    void cancelPayment();  // "Отменить оплату"
    void openShift();      // "Открыть смену"
    void putIn();          // "Внесение"
    void takeOut();        // "Изъятие"
    void closeShift();     // "Закрыть смену"
    // "Открыть шлагбаум": the chosen gate's barrier, by the open shift's cashier, for the reason
    // given; throws BarrierError.
    void openBarrier();
    // "Повторить открытие": the failed opening picked in the list, once more; throws BarrierError.
    void repeatOpening();

    // Reads the failed openings and shows them; the picked one stays picked while it is listed.
    // Throws DbError.
    void refreshBarriers();

    Dialogs& dialogs() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A refresh that cannot throw, for the signals: a failure is said on the status line instead.
    void refreshQuietly();
    void refreshBarriersQuietly();
    // The barrier's controls are there only while the settings in force give the wash a barrier.
    void showBarrierControls();
    void enableBarrierButtons();
    // An opening asked for here is awaited: what came of it is said on the barrier's status line.
    void await(const BarrierOpening& opening, const std::function<void()>& ask);
    void openingDone(const BarrierOpening& opening);
    // Runs one button's work. A refusal often means the tab showed a desk that another console has
    // changed since (a ticket paid there, a shift closed): the desk is shown as it is, then the
    // refusal goes on to the error box.
    void act(const std::function<void()>& work);
    void pay(PayMethod method);

    void showUnpaid();
    void showPayments();
    void showShift();
    void enableButtons();
    void showDayTotal(const NowFigures& figures);
    // The time of a row: the time alone today, the day and minute on another day.
    QString timeText(const QDateTime& at) const;
    // What the closing box says: the cash expected, counted and their difference, and the report.
    QString closingText(const ShiftClosing& closing) const;

    ConsoleContext& context_;
    DeskState desk_;
    bool available_ = false;
    QString readFailure_;  // why the desk could not be read, as the status line says it

    QTableWidget* unpaid_;
    QPushButton* payCash_;
    QPushButton* payCard_;
    QLabel* status_;
    QTableWidget* payments_;
    QLineEdit* cancelReason_;
    QPushButton* cancel_;
    QLineEdit* cashier_;
    QLineEdit* amount_;
    QLineEdit* moveReason_;
    QPushButton* openShift_;
    QPushButton* putIn_;
    QPushButton* takeOut_;
    QPushButton* closeShift_;
    QLabel* figures_;
    QLabel* dayTotal_;

    QGroupBox* barrierBox_;
    QComboBox* barrierGate_;
    QComboBox* barrierReason_;
    QPushButton* barrierOpen_;
    QTableWidget* barrierFailed_;
    QPushButton* barrierRepeat_;
    QLabel* barrierStatus_;
    QVector<BarrierOpening> failed_;
    QList<BarrierOpening> awaited_;  // asked for here, not kept yet
    QString barrierReadFailure_;
};

}  // namespace lavena
