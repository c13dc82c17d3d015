// The cash desk tab: exit tickets paid in cash and by card, refusals from the desk, cancellations,
// cash put in and taken out, and the shift's close with its report.

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "gate/gate.h"
#include "store/store.h"
#include "support/fixture.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;

namespace {

// A console on the cash tab, a gate that issues exit tickets, and a second store on the same
// database, as the other gate's console would use it.
struct Desk {
    explicit Desk(Installation& inst) : inst(inst) {
        program = inst.start();
        c = program->console();
        c->show();
        child<QTabWidget>(c, "pgc1")->setCurrentIndex(3);
        other.open(inst.dbPath());
        unpaid = child<QTableWidget>(c, "cashUnpaid");
        payments = child<QTableWidget>(c, "cashPayments");
    }

    // A car that came in at 9:00 leaves through the exit gate now; its ticket's amount.
    Money exitTicket(const QString& phone, const QTime& in = QTime(9, 0)) {
        other.enterVisit(inst.clock.today(), in, phone, SelfServicePost, 1);
        const Departure out = program->gate()->leave(phone);
        if (out.outcome != Departure::Settled)
            throw std::runtime_error("the exit gate did not settle the visit");
        return out.fare.amount;
    }
    void type(const char* edit, const QString& text) { child<QLineEdit>(c, edit)->setText(text); }
    void press(const char* button) { child<QPushButton>(c, button)->click(); }
    void openShift(const QString& cash) {
        type("cashCashier", QStringLiteral("Петрова"));
        type("cashAmount", cash);
        press("cashOpenShift");
    }
    static void pick(QTableWidget* list, int row) {
        const QRect place = list->visualItemRect(list->item(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    }
    static QString text(QTableWidget* list, int row, int column) { return list->item(row, column)->text(); }
    QString label(const char* name) const { return child<QLabel>(c, name)->text(); }
    // The names of the buttons that can be pressed now, in the order given.
    QStringList enabled() const {
        QStringList out;
        for (const char* name : {"cashPayCash", "cashPayCard", "cashCancel", "cashOpenShift", "cashPutIn",
                                 "cashTakeOut", "cashCloseShift"}) {
            if (child<QPushButton>(c, name)->isEnabled())
                out << QString::fromLatin1(name);
        }
        return out;
    }

    Installation& inst;
    std::unique_ptr<Program> program;
    OperatorConsole* c = nullptr;
    Store other;
    QTableWidget* unpaid = nullptr;
    QTableWidget* payments = nullptr;
};

QString roubles(Money m) {
    return m.toText() + QStringLiteral(" руб.");
}

}  // namespace

class CashTabTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void ticketsArePaidInCashAndByCard();
    void refusalsShowTheDeskAsItIs();
    void cancellationAndCashMoves();
    void closingTellsTheDifference_data();
    void closingTellsTheDifference();
    void databaseWithoutTheDeskTables();
};

void CashTabTest::ticketsArePaidInCashAndByCard() {
    Installation inst;
    Desk d(inst);
    QCOMPARE(child<QTabWidget>(d.c, "pgc1")->tabText(3), QStringLiteral("Касса"));
    QCOMPARE(d.enabled(), QStringList{QStringLiteral("cashOpenShift")});
    QVERIFY(d.label("cashFigures").startsWith(QStringLiteral("Смена не открыта")));

    d.openShift(QStringLiteral("1000"));
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join('\n')));
    QCOMPARE(d.enabled(), (QStringList{QStringLiteral("cashPutIn"), QStringLiteral("cashTakeOut"),
                                       QStringLiteral("cashCloseShift")}));
    QVERIFY(!child<QLineEdit>(d.c, "cashCashier")->isEnabled());

    // Tickets issued at the exit gate come into the list once the site refreshes its lists.
    const Money first = d.exitTicket(QStringLiteral("89161110001"), QTime(9, 0));
    inst.clock.advance(60);
    const Money second = d.exitTicket(QStringLiteral("89162220002"), QTime(9, 30));
    QVERIFY(first > Money() && second > Money());
    QTRY_COMPARE(d.unpaid->rowCount(), 2);
    // Newest first, the phone cut to its tail, the amount the ticket's.
    QCOMPARE(d.text(d.unpaid, 0, 0), QStringLiteral("10:01:00"));
    QCOMPARE(d.text(d.unpaid, 0, 1), QStringLiteral("0"));
    QCOMPARE(d.text(d.unpaid, 0, 2), QStringLiteral("…0002"));
    QCOMPARE(d.text(d.unpaid, 0, 3), second.toText());
    QCOMPARE(d.text(d.unpaid, 1, 2), QStringLiteral("…0001"));

    // The picked ticket stays picked when a newer one pushes it down.
    d.pick(d.unpaid, 1);
    QCOMPARE(d.enabled().mid(0, 2),
             (QStringList{QStringLiteral("cashPayCash"), QStringLiteral("cashPayCard")}));
    inst.clock.advance(60);
    const Money third = d.exitTicket(QStringLiteral("89163330003"), QTime(9, 45));
    QTRY_COMPARE(d.unpaid->rowCount(), 3);
    QCOMPARE(d.unpaid->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(d.unpaid->selectionModel()->selectedRows().first().row(), 2);

    d.press("cashPayCash");
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join('\n')));
    QCOMPARE(d.label("cashStatus"), QStringLiteral("Оплачено: %1, наличными").arg(roubles(first)));
    QCOMPARE(d.unpaid->rowCount(), 2);
    // Nothing is picked once the paid ticket has gone: a second press cannot pay another one.
    QVERIFY(!child<QPushButton>(d.c, "cashPayCash")->isEnabled());

    d.pick(d.unpaid, 0);
    d.press("cashPayCard");
    QCOMPARE(d.label("cashStatus"), QStringLiteral("Оплачено: %1, картой").arg(roubles(third)));
    QCOMPARE(d.unpaid->rowCount(), 1);
    QCOMPARE(d.text(d.unpaid, 0, 2), QStringLiteral("…0002"));

    // The payments are in the database, as the other console reads them.
    const std::optional<Shift> shift = d.other.openShift();
    QVERIFY(shift);
    const QVector<Payment> stored = d.other.paymentsOfShift(shift->id);
    QCOMPARE(stored.size(), 2);
    QCOMPARE(d.payments->rowCount(), 2);
    QCOMPARE(d.text(d.payments, 0, 2), QStringLiteral("Картой"));
    QCOMPARE(d.text(d.payments, 0, 3), third.toText());
    QCOMPARE(d.text(d.payments, 1, 2), QStringLiteral("Наличными"));
    QCOMPARE(d.text(d.payments, 1, 3), first.toText());

    const QString figures = d.label("cashFigures");
    QVERIFY2(figures.contains(QStringLiteral("Кассир: Петрова")), qPrintable(figures));
    QVERIFY2(figures.contains(QStringLiteral("Наличными: 1 шт., ") + roubles(first)), qPrintable(figures));
    QVERIFY2(figures.contains(QStringLiteral("Картой: 1 шт., ") + roubles(third)), qPrintable(figures));
    QVERIFY2(figures.contains(QStringLiteral("Должно быть в кассе: ") + roubles(Money::whole(1000) + first)),
             qPrintable(figures));
    // Beside it, what the day's tickets came to, as the work tab shows it.
    QVERIFY2(d.label("cashDayTotal")
                 .startsWith(QStringLiteral("Итого в кассе: ") + child<QLabel>(d.c, "Label4")->text() + '\n'),
             qPrintable(d.label("cashDayTotal")));
}

void CashTabTest::refusalsShowTheDeskAsItIs() {
    Installation inst;
    Desk d(inst);
    d.openShift(QStringLiteral("0"));
    const Money amount = d.exitTicket(QStringLiteral("89161110001"));
    d.exitTicket(QStringLiteral("89162220002"));
    QTRY_COMPARE(d.unpaid->rowCount(), 2);

    // The other console pays the first ticket; this one still lists it and is refused, with the
    // earlier payment named, and the list follows the database.
    const QDateTime at = inst.clock.now();
    const std::optional<Shift> shift = d.other.openShift();
    QVERIFY(shift);
    const Payment earlier =
        d.other.payVisit(d.unpaid->item(1, 0)->data(Qt::UserRole).toLongLong(), PayMethod::Card, at);
    d.pick(d.unpaid, 1);
    d.press("cashPayCash");
    QCOMPARE(inst.dialogs.errors,
             QStringList{QStringLiteral("Талон уже оплачен: Картой, %1, %2 (оплата № %3).")
                             .arg(roubles(amount), at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
                             .arg(earlier.id)});
    QCOMPARE(d.label("cashStatus"), QString());
    QCOMPARE(d.unpaid->rowCount(), 1);
    QCOMPARE(d.payments->rowCount(), 1);

    // The other console closes the shift; a payment here is refused until a shift is opened.
    inst.dialogs.clear();
    d.other.closeShift(shift->id, Money(), at);
    d.pick(d.unpaid, 0);
    d.press("cashPayCard");
    QCOMPARE(inst.dialogs.errors.size(), 1);
    QVERIFY2(inst.dialogs.errors.first().startsWith(QStringLiteral("Откройте смену")),
             qPrintable(inst.dialogs.errors.first()));
    QCOMPARE(d.enabled(), QStringList{QStringLiteral("cashOpenShift")});
    QVERIFY(d.label("cashFigures").startsWith(QStringLiteral("Смена не открыта")));
    QCOMPARE(d.payments->rowCount(), 0);
    QCOMPARE(d.unpaid->rowCount(), 1);  // still waiting for the next shift

    // What staff type wrong is said as the desk says it.
    inst.dialogs.clear();
    d.type("cashCashier", QStringLiteral("Петрова"));
    d.type("cashAmount", QStringLiteral("сто"));
    d.press("cashOpenShift");
    QCOMPARE(inst.dialogs.errors.size(), 1);
    QVERIFY2(inst.dialogs.errors.first().contains(QStringLiteral("«сто» — не сумма")),
             qPrintable(inst.dialogs.errors.first()));
    QCOMPARE(d.enabled(), QStringList{QStringLiteral("cashOpenShift")});
}

void CashTabTest::cancellationAndCashMoves() {
    Installation inst;
    Desk d(inst);
    d.openShift(QStringLiteral("500"));
    const Money amount = d.exitTicket(QStringLiteral("89161110001"));
    QTRY_COMPARE(d.unpaid->rowCount(), 1);
    d.pick(d.unpaid, 0);
    d.press("cashPayCash");
    QCOMPARE(d.unpaid->rowCount(), 0);
    QCOMPARE(d.payments->rowCount(), 1);

    d.pick(d.payments, 0);
    QVERIFY(d.enabled().contains(QStringLiteral("cashCancel")));
    d.press("cashCancel");  // no reason typed
    QCOMPARE(inst.dialogs.errors, QStringList{QStringLiteral("Укажите причину отмены оплаты.")});
    inst.dialogs.clear();

    d.type("cashCancelReason", QStringLiteral("ошибся способом"));
    d.press("cashCancel");
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join('\n')));
    QCOMPARE(d.payments->rowCount(), 2);
    const qint64 paid = d.text(d.payments, 1, 0).toLongLong();
    QCOMPARE(d.text(d.payments, 1, 4), QStringLiteral("отменена"));
    QCOMPARE(d.text(d.payments, 0, 4), QStringLiteral("отмена № %1: ошибся способом").arg(paid));
    QCOMPARE(d.text(d.payments, 0, 3), (Money() - amount).toText());
    // The payment stays picked, and it cannot be cancelled twice; nor can a cancellation.
    QVERIFY(!d.enabled().contains(QStringLiteral("cashCancel")));
    d.pick(d.payments, 0);
    QVERIFY(!d.enabled().contains(QStringLiteral("cashCancel")));
    // The ticket waits again.
    QCOMPARE(d.unpaid->rowCount(), 1);

    d.type("cashAmount", QStringLiteral("200"));
    d.type("cashMoveReason", QStringLiteral("размен"));
    d.press("cashPutIn");
    QCOMPARE(d.label("cashStatus"), QStringLiteral("Внесено: 200 руб. (размен)"));
    QCOMPARE(child<QLineEdit>(d.c, "cashAmount")->text(), QString());
    d.type("cashAmount", QStringLiteral("100,5"));
    d.type("cashMoveReason", QStringLiteral("инкассация"));
    d.press("cashTakeOut");
    QCOMPARE(d.label("cashStatus"), QStringLiteral("Изъято: 100,5 руб. (инкассация)"));
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join('\n')));

    const QString figures = d.label("cashFigures");
    QVERIFY2(figures.contains(QStringLiteral("Отменено: 1 шт., ") + roubles(amount)), qPrintable(figures));
    QVERIFY2(figures.contains(QStringLiteral("Внесено: 200 руб., изъято: 100,5 руб.")), qPrintable(figures));
    QVERIFY2(figures.contains(QStringLiteral("Должно быть в кассе: 599,5 руб.")), qPrintable(figures));

    // More than the drawer holds cannot be taken out; what was typed stays for correcting.
    d.type("cashAmount", QStringLiteral("600"));
    d.type("cashMoveReason", QStringLiteral("инкассация"));
    d.press("cashTakeOut");
    QCOMPARE(inst.dialogs.errors.size(), 1);
    QVERIFY2(inst.dialogs.errors.first().startsWith(QStringLiteral("В кассе по записям только 599,5 руб.")),
             qPrintable(inst.dialogs.errors.first()));
    QCOMPARE(child<QLineEdit>(d.c, "cashAmount")->text(), QStringLiteral("600"));
}

void CashTabTest::closingTellsTheDifference_data() {
    QTest::addColumn<QString>("counted");
    QTest::addColumn<QString>("difference");
    QTest::addColumn<bool>("printing");
    QTest::newRow("as expected") << QStringLiteral("700") << QStringLiteral("Разница: 0 руб.") << false;
    QTest::newRow("more") << QStringLiteral("750,25") << QStringLiteral("Разница: +50,25 руб. (излишек)")
                          << false;
    QTest::newRow("less, printed") << QStringLiteral("690") << QStringLiteral("Разница: -10 руб. (недостача)")
                                   << true;
}

void CashTabTest::closingTellsTheDifference() {
    QFETCH(QString, counted);
    QFETCH(QString, difference);
    QFETCH(bool, printing);
    Installation inst;
    Desk d(inst);
    d.program->site().settings().setPrintingEnabled(printing);
    d.openShift(QStringLiteral("500"));
    d.type("cashAmount", QStringLiteral("200"));
    d.type("cashMoveReason", QStringLiteral("размен"));
    d.press("cashPutIn");

    d.type("cashAmount", counted);
    d.press("cashCloseShift");
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join('\n')));
    QCOMPARE(inst.dialogs.messages.size(), 1);
    const QStringList lines = inst.dialogs.messages.first().split('\n');
    QVERIFY2(lines.contains(QStringLiteral("Должно быть в кассе: 700 руб.")), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains(QStringLiteral("Пересчитано: %1 руб.").arg(counted)),
             qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains(difference), qPrintable(lines.join('\n')));
    if (printing) {
        QCOMPARE(lines.last(), QStringLiteral("Отчёт смены напечатан."));
    } else {
        // Not on paper: the box says why and names the report's file, which is there.
        QVERIFY2(lines.contains(QStringLiteral("Отчёт смены не напечатан: печать выключена.")),
                 qPrintable(lines.join('\n')));
        const QString prefix = QStringLiteral("Отчёт сохранён в файл: ");
        QCOMPARE(lines.last().left(prefix.size()), prefix);
        QVERIFY2(QFile::exists(lines.last().mid(prefix.size())), qPrintable(lines.last()));
    }

    QCOMPARE(d.enabled(), QStringList{QStringLiteral("cashOpenShift")});
    QVERIFY(d.label("cashFigures").startsWith(QStringLiteral("Смена не открыта")));
    QCOMPARE(child<QLineEdit>(d.c, "cashCashier")->text(), QString());
    QVERIFY(!d.other.openShift());
}

void CashTabTest::databaseWithoutTheDeskTables() {
    // A database that cannot be brought up to date: the tab says so and offers nothing to press.
    Installation inst;
    inst.settings().write_setting(QStringLiteral("db"), QStringLiteral("path"),
                                  inst.file(QStringLiteral("empty.db")));
    auto program = inst.start();
    OperatorConsole* c = program->console();
    c->show();
    child<QTabWidget>(c, "pgc1")->setCurrentIndex(3);
    QVERIFY2(child<QLabel>(c, "cashFigures")->text().startsWith(QStringLiteral("Касса недоступна")),
             qPrintable(child<QLabel>(c, "cashFigures")->text()));
    for (QPushButton* button : child<QWidget>(c, "ts4")->findChildren<QPushButton*>())
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
}

QTEST_MAIN(CashTabTest)
#include "test_cashtab.moc"
