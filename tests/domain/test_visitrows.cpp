// Compact visit lists give back every visit exactly as it went in, whatever its key, phone and price.

#include <QTest>
#include <limits>

#include "domain/texts.h"
#include "domain/visitrows.h"
#include "support/describevisit.h"

using namespace lavena;
using lavena::test::describe;

Q_DECLARE_METATYPE(Visit)

namespace {

Visit visit(qint64 id, const QString& phone, std::optional<QString> price = QStringLiteral("10")) {
    Visit v;
    v.id = id;
    v.dateIn = QDate(2026, 3, 1);
    v.timeIn = QTime(9, 15, 7);
    v.dateOut = QDate(2026, 3, 1);
    v.timeOut = QTime(9, 47, 0);
    v.phone = phone;
    v.postType = SelfServicePost;
    v.tariffId = 1;
    v.price = std::move(price);
    return v;
}

}  // namespace

class VisitRowsTest : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void rawColumnsAsTheEngineReadsThem();
    void keyOrder();
    void longListAcrossItsBlocks();
    void twoListsJoined_data();
    void twoListsJoined();
};

void VisitRowsTest::roundTrip_data() {
    QTest::addColumn<Visit>("v");
    QTest::newRow("usual") << visit(1, QStringLiteral("89161234567"));
    QTest::newRow("leading zeros") << visit(2, QStringLiteral("0007"));
    QTest::newRow("empty phone") << visit(3, QString());
    QTest::newRow("13 digits, the most kept as a number") << visit(4, QStringLiteral("9999999999999"));
    QTest::newRow("14 digits") << visit(5, QStringLiteral("99999999999999"));
    QTest::newRow("30 digits") << visit(6, QStringLiteral("123456789012345678901234567890"));
    QTest::newRow("not digits") << visit(7, QStringLiteral("+7 (916) 123-45-67"));
    QTest::newRow("Cyrillic") << visit(8, QStringLiteral("Иванов"));
    QTest::newRow("null price") << visit(9, QStringLiteral("8916"), std::nullopt);
    QTest::newRow("empty price") << visit(10, QStringLiteral("8916"), QStringLiteral(""));
    QTest::newRow("price not a number") << visit(11, QStringLiteral("8916"), QStringLiteral("abc"));
    QTest::newRow("key past 16 bits") << visit(65536 * 3 + 5, QStringLiteral("8916"));
    QTest::newRow("largest key") << visit(std::numeric_limits<qint64>::max(), QStringLiteral("8916"));
    QTest::newRow("negative key") << visit(-70000, QStringLiteral("8916"));

    Visit open = visit(12, QStringLiteral("8916"), std::nullopt);
    open.dateOut = QDate();
    open.timeOut = QTime();
    QTest::newRow("still in service") << open;
    Visit edges = visit(13, QStringLiteral("8916"));
    edges.timeIn = QTime(0, 0, 0);
    edges.timeOut = QTime(23, 59, 59);
    edges.dateOut = QDate(2026, 3, 2);
    edges.postType = OperatorPost;
    edges.tariffId = 5000000000LL;
    QTest::newRow("first and last second, next day, operator, large tariff key") << edges;
    Visit overnight = visit(14, QStringLiteral("8916"));
    overnight.timeIn = QTime(23, 50, 30);
    overnight.timeOut = QTime(0, 10, 0);
    overnight.dateOut = QDate(2026, 3, 2);
    QTest::newRow("left after midnight, earlier in the day than it came") << overnight;
}

void VisitRowsTest::roundTrip() {
    QFETCH(Visit, v);
    // Between neighbours that share everything but the key, so a row cannot borrow from them.
    VisitRows rows;
    rows.append(visit(v.id == 0 ? 1 : 0, QStringLiteral("1")));
    rows.append(v);
    rows.append(visit(v.id == 0 ? 1 : 0, QStringLiteral("2")));
    QCOMPARE(describe(rows.at(1)), describe(v));
    QCOMPARE(rows.id(1), v.id);
    QCOMPARE(rows.minutesSpent(1), minutesBetween(v.timeIn, v.timeOut));
    QCOMPARE(rows.phone(1), v.phone.isNull() ? QStringLiteral("") : v.phone);
    QVERIFY(!rows.phone(1).isNull());
    QByteArray utf8("x");
    rows.appendPhoneUtf8(1, utf8);
    QCOMPARE(utf8, "x" + v.phone.toUtf8());
    QCOMPARE(rows.price(1).isNull(), !v.price.has_value());
    QCOMPARE(rows.priceUtf8(1), v.price ? v.price->toUtf8() : QByteArray());
    QCOMPARE(describe(rows.at(0)), describe(visit(v.id == 0 ? 1 : 0, QStringLiteral("1"))));
}

void VisitRowsTest::rawColumnsAsTheEngineReadsThem() {
    VisitRows rows;
    rows.append(42, "2026-03-01", "09:15:07", "2026-03-01", "09:47:00", "89161234567", 1, 2,
                QByteArrayView("12,5"));
    rows.append(43, "2026-03-01", "10:00:00", "", "", "", 0, 1, std::nullopt);
    QCOMPARE(describe(rows.at(0)), QStringLiteral("#42 in 2026-03-01 09:15:07 out 2026-03-01 09:47:00 phone "
                                                  "'89161234567' post 1 tariff 2 price '12,5'"));
    QCOMPARE(describe(rows.at(1)),
             QStringLiteral("#43 in 2026-03-01 10:00:00 out   phone '' post 0 tariff 1 price null"));
    QVERIFY(!rows.timeOut(1).isValid());
}

void VisitRowsTest::keyOrder() {
    VisitRows rows;
    for (qint64 id : {5, 70000, 70002, 200000})
        rows.append(visit(id, QString::number(id)));
    rows.insertByKey(visit(70001, QStringLiteral("x")));
    rows.insertByKey(visit(1, QStringLiteral("first")));
    rows.insertByKey(visit(300000, QStringLiteral("last")));
    QList<qint64> keys;
    for (qsizetype i = 0; i < rows.size(); ++i)
        keys << rows.id(i);
    QCOMPARE(keys, (QList<qint64>{1, 5, 70000, 70001, 70002, 200000, 300000}));
    QCOMPARE(rows.phone(3), QStringLiteral("x"));
    QCOMPARE(rows.indexOfKey(70001), 3);
    QCOMPARE(rows.indexOfKey(70003), -1);
    QCOMPARE(rows.indexOfKey(0), -1);
    QCOMPARE(rows.indexOfKey(400000), -1);
    rows.removeAt(3);
    QCOMPARE(rows.indexOfKey(70001), -1);
    QCOMPARE(rows.indexOfKey(70002), 3);
    QCOMPARE(rows.phone(3), QStringLiteral("70002"));
}

void VisitRowsTest::longListAcrossItsBlocks() {
    // A list longer than two of the blocks it is kept in: visits go in and out at the ends and at
    // the edges between blocks, and every row keeps its own visit, in key order.
    VisitRows rows;
    QList<qint64> keys;
    for (qint64 id = 0; id < 70000; ++id) {
        rows.append(visit(id * 2, QString::number(id * 2)));
        keys << id * 2;
    }
    for (const qsizetype at : {qsizetype(32767), qsizetype(32768), qsizetype(0), qsizetype(65536), keys.size()}) {
        const qint64 id = at == keys.size() ? keys.last() + 1 : (at == 0 ? -1 : keys[at - 1] + 1);
        rows.insertByKey(visit(id, QString::number(id)));
        keys.insert(at, id);
    }
    for (const qsizetype at : {qsizetype(32768), qsizetype(32767), qsizetype(0), qsizetype(65535)}) {
        rows.removeAt(at);
        keys.removeAt(at);
    }
    rows.removeAt(rows.size() - 1);
    keys.removeLast();
    QCOMPARE(rows.size(), keys.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.id(i) != keys[i] || rows.phone(i) != QString::number(keys[i]))
            QFAIL(qPrintable(QStringLiteral("row %1 holds %2, expected %3").arg(i).arg(rows.id(i)).arg(keys[i])));
    }
    QCOMPARE(rows.indexOfKey(keys[40000]), 40000);

    // Emptied for the next batch of a long read, it takes new rows as a new list.
    rows.clear();
    QCOMPARE(rows.size(), 0);
    rows.append(visit(7, QStringLiteral("7"), QStringLiteral("12,5")));
    QCOMPARE(describe(rows.at(0)), describe(visit(7, QStringLiteral("7"), QStringLiteral("12,5"))));
}

void VisitRowsTest::twoListsJoined_data() {
    QTest::addColumn<int>("firstRows");
    QTest::newRow("first half ends inside its first block") << 3001;
    QTest::newRow("first half ends at a block's end") << 32768;
    QTest::newRow("first half ends inside its second block") << 32769;
    QTest::newRow("first half empty") << 0;
    QTest::newRow("second half empty") << 40001;
}

void VisitRowsTest::twoListsJoined() {
    // A period read in two halves at once, on two connections, is joined into one list: each half
    // numbers its prices, shared entries and other phones its own way. The halves end anywhere in
    // their blocks, and the second's first visit shares everything with the first's last.
    QFETCH(int, firstRows);
    std::vector<Visit> all;
    for (qint64 id = 0; id < 40000; ++id) {
        Visit v = visit(id, id % 7 == 0 ? QStringLiteral("забыт") : QString::number(89000000000 + id));
        if (id % 5 == 0)
            v.price = QStringLiteral("12,5");
        else if (id % 11 == 0)
            v.price = std::nullopt;
        else if (id >= 30000)
            v.price = QStringLiteral("8");  // a price the first half never had
        v.dateOut = v.dateOut.addDays(id / 5000);
        v.postType = id % 10 == 0 ? OperatorPost : SelfServicePost;
        all.push_back(v);
    }
    all[3000].phone = QStringLiteral("+7 (916) 1");  // another text only in the first half
    all[38000].phone = QStringLiteral("+7 (916) 2");
    all.push_back(visit(qint64(1) << 40, QStringLiteral("1")));  // a key of other high bits
    VisitRows first, second;
    for (size_t i = 0; i < all.size(); ++i)
        (i < size_t(firstRows) ? first : second).append(all[i]);
    first.append(std::move(second));
    QCOMPARE(second.size(), 0);
    QCOMPARE(first.size(), qsizetype(all.size()));
    for (qsizetype i = 0; i < first.size(); ++i) {
        if (describe(first.at(i)) != describe(all[size_t(i)]))
            QFAIL(qPrintable(describe(first.at(i)) + QStringLiteral(" instead of ") + describe(all[size_t(i)])));
    }
    // The emptied list takes rows again, and the joined one goes on growing, and takes a late visit
    // in its place and lets one go, as the console's list does, rows moving across its blocks.
    second.append(all[5]);
    QCOMPARE(describe(second.at(0)), describe(all[5]));
    first.append(all[7]);
    QCOMPARE(describe(first.at(first.size() - 1)), describe(all[7]));
    first.removeAt(first.size() - 1);
    Visit late = all[2];
    late.id = 2;
    first.removeAt(2);
    first.insertByKey(late);
    first.removeAt(0);
    QCOMPARE(first.size(), qsizetype(all.size()) - 1);
    for (qsizetype i = 0; i < first.size(); ++i) {
        if (describe(first.at(i)) != describe(all[size_t(i) + 1]))
            QFAIL(qPrintable(QStringLiteral("after the changes, ") + describe(first.at(i)) +
                             QStringLiteral(" instead of ") + describe(all[size_t(i) + 1])));
    }
}

QTEST_GUILESS_MAIN(VisitRowsTest)
#include "test_visitrows.moc"
