// A shift's arithmetic: what the drawer should hold after payments, cancellations and cash moves,
// and the sums typed at the desk.

#include <QTest>

#include "domain/cashdesk.h"

using namespace lavena;

namespace {

// The result is dereferenced without a check, so only valid C-locale amounts may be passed; each
// call here uses a literal from the tables.
Money rub(const char* text) {
    return *Money::parse(QString::fromLatin1(text), QLocale::c());
}

// A compact shift: "c120" a cash payment of 120, "k99.5" a card payment, "x1" the cancellation of the
// first payment, "+500" / "-300" cash put in or taken out.
struct Rows {
    // Payments keep step order, and cancellations are appended to them as further payments.
    QVector<Payment> payments;
    // Cash put into or taken out of the drawer, kept apart from payments.
    QVector<CashMove> moves;
};

// Besides the letters in the comment above, "n" makes a payment with method None. Ids count from 1
// across payments and cancellations together.
Rows rowsOf(const QStringList& steps) {
    Rows r;
    qint64 id = 0;
    for (const QString& step : steps) {
        const QString rest = step.mid(1);
        if (step.startsWith(QLatin1Char('c')) || step.startsWith(QLatin1Char('k')) ||
            step.startsWith(QLatin1Char('n'))) {
            Payment p;
            p.id = ++id;
            p.amount = rub(rest.toLatin1().constData());
            p.method = step[0] == QLatin1Char('c')   ? PayMethod::Cash
                       : step[0] == QLatin1Char('k') ? PayMethod::Card
                                                     : PayMethod::None;
            r.payments.append(p);
        } else if (step.startsWith(QLatin1Char('x'))) {
            // The number after "x" is a 1-based position in the payments built so far,
            // cancellations included; in the kopecks row "x3" cancels "c33.33".
            const Payment paid = r.payments.at(rest.toInt() - 1);
            Payment c = paid;
            c.id = ++id;
            c.cancels = paid.id;
            // A cancellation copies the method of the payment it cancels and carries the negated
            // amount.
            c.amount = Money() - paid.amount;
            r.payments.append(c);
        } else {
            CashMove m;
            // A leading '+' is skipped, while a '-' stays in the text, so that step parses as a
            // negative move.
            m.amount = rub(step.toLatin1().constData() + (step[0] == QLatin1Char('+') ? 1 : 0));
            r.moves.append(m);
        }
    }
    return r;
}

}  // namespace

class CashDeskTest : public QObject {
    Q_OBJECT
private slots:
    void expectedCash_data();
    void expectedCash();
    void manyKopecksDoNotDrift();
    void typedSums_data();
    void typedSums();
    void methodsReadBackByName();
};

void CashDeskTest::expectedCash_data() {
    QTest::addColumn<QString>("opening");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("cashTaken");
    QTest::addColumn<QString>("cardTaken");
    QTest::addColumn<int>("cancelled");

    QTest::newRow("nothing happened") << "1000" << QStringList{} << "1000"
                                      << "0"
                                      << "0" << 0;
    // Cash 120 + 45.5 = 165.5, and the drawer holds 1000 + 165.5 = 1165.5; the card's 300 never
    // enters it.
    QTest::newRow("cash and card") << "1000" << QStringList{"c120", "k300", "c45.5"} << "1165.5"
                                   << "165.5"
                                   << "300" << 0;
    // Cancelling the 120 leaves 80 taken, so the drawer holds 500 + 80 = 580.
    QTest::newRow("a cash payment cancelled goes back out")
        << "500" << QStringList{"c120", "c80", "x1"} << "580"
        << "80"
        << "0" << 1;
    // A cancelled card payment takes nothing out of the drawer: it holds 500 + 120 = 620, and card
    // taken falls to 0.
    QTest::newRow("a card payment cancelled leaves the drawer")
        << "500" << QStringList{"c120", "k300", "x2"} << "620"
        << "120"
        << "0" << 1;
    // 0 + 2000 + 150 − 1000.25 = 1149.75; the moves change the drawer but not cash taken.
    QTest::newRow("moves in and out") << "0" << QStringList{"+2000", "c150", "-1000.25"} << "1149.75"
                                      << "150"
                                      << "0" << 0;
    QTest::newRow("tickets of zero change nothing") << "100" << QStringList{"n0", "n0", "c10"} << "110"
                                                    << "10"
                                                    << "0" << 0;
    // The opening 0.01, cash 0.01, cash 33.33 cancelled back out, and 0.07 moved in give 0.09 in
    // the drawer.
    QTest::newRow("kopecks") << "0.01" << QStringList{"c0.01", "k0.02", "c33.33", "x3", "+0.07"} << "0.09"
                             << "0.01"
                             << "0.02" << 1;
}

void CashDeskTest::expectedCash() {
    QFETCH(QString, opening);
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    QFETCH(QString, cashTaken);
    QFETCH(QString, cardTaken);
    QFETCH(int, cancelled);

    Shift shift;
    shift.cashAtOpen = rub(opening.toLatin1().constData());
    const Rows r = rowsOf(steps);
    // ShiftFigures::of uses the shift's opening cash, the payments with their cancellations, and
    // the moves.
    const ShiftFigures f = ShiftFigures::of(shift, r.payments, r.moves);
    QCOMPARE(f.expectedCash.toText(QLocale::c()), expected);
    QCOMPARE(f.cashTaken().toText(QLocale::c()), cashTaken);
    QCOMPARE(f.cardTaken().toText(QLocale::c()), cardTaken);
    QCOMPARE(f.cancelled.count, qint64(cancelled));
}

void CashDeskTest::manyKopecksDoNotDrift() {
    // Ten thousand payments of 0.10 and ten thousand of 0.07 by card: exactly 1000 and 700, as a
    // binary fraction would not sum.
    Shift shift;
    QVector<Payment> payments;
    for (int i = 0; i < 10000; ++i) {
        // The positional values follow Payment's member order; this test relies only on id, amount
        // and method.
        payments.append({i * 2 + 1, i, {}, rub("0.1"), PayMethod::Cash, 1, std::nullopt, {}});
        payments.append({i * 2 + 2, i, {}, rub("0.07"), PayMethod::Card, 1, std::nullopt, {}});
    }
    const ShiftFigures f = ShiftFigures::of(shift, payments, {});
    // cash.count counts the 10000 cash payments, not their sum.
    QCOMPARE(f.cash.count, qint64(10000));
    QCOMPARE(f.expectedCash, Money::whole(1000));
    QCOMPARE(f.cardTaken(), Money::whole(700));
}

// An empty read column means cashTyped must throw CashDeskError.
void CashDeskTest::typedSums_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("read");  // empty: refused
    QTest::newRow("whole") << "1500"
                           << "1500";
    // Both a comma and a point are accepted, with the Russian default locale set in typedSums.
    QTest::newRow("kopecks with a comma") << "1500,50"
                                          << "1500.5";
    QTest::newRow("kopecks with a point") << " 99.99 "
                                          << "99.99";
    QTest::newRow("zero") << "0"
                          << "0";
    // Three decimals are refused here, although Money itself reads four.
    QTest::newRow("fractions of a kopeck") << "10.005"
                                           << "";
    QTest::newRow("negative") << "-5"
                              << "";
    QTest::newRow("words") << "тысяча"
                           << "";
    QTest::newRow("empty") << ""
                           << "";
    // 1000000.01 is refused, while 1500 is read.
    QTest::newRow("over a million") << "1000000.01"
                                    << "";
}

void CashDeskTest::typedSums() {
    QFETCH(QString, typed);
    QFETCH(QString, read);
    // The default locale is set before each row because the rows rely on it being Russian.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    try {
        // The label passed as the second argument must open the error text, so the message names
        // the field that was wrong.
        const Money m = cashTyped(typed, QStringLiteral("Наличные"));
        QCOMPARE(m.toText(QLocale::c()), read);
    } catch (const CashDeskError& e) {
        QVERIFY2(read.isEmpty(), qPrintable(e.text()));
        QVERIFY2(e.text().startsWith(QStringLiteral("Наличные")), qPrintable(e.text()));
    }
}

void CashDeskTest::methodsReadBackByName() {
    // Every method read back from its own name returns that same method.
    for (PayMethod m : {PayMethod::Cash, PayMethod::Card, PayMethod::None})
        QCOMPARE(payMethodNamed(payMethodName(m)), std::optional(m));
    QCOMPARE(payMethodName(PayMethod::Card), QStringLiteral("card"));
    // Names are matched as written, so "Cash" with a capital is not read.
    QVERIFY(!payMethodNamed(QStringLiteral("Cash")).has_value());
}

QTEST_GUILESS_MAIN(CashDeskTest)
#include "test_cashdesk.moc"
