// The visit, payments and barriers report files, compared byte for byte.

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include "domain/loyalty.h"
#include "io/csvreport.h"
#include "store/schema.h"
#include "store/store.h"
#include "support/rawsql.h"

using namespace lavena;

namespace {

// A locale with a decimal comma whose long time format is H:mm:ss.
const QLocale kComma(QLocale::Spanish, QLocale::Spain);

// The store lives in a fresh temporary directory with the full schema created. `dir` is declared
// before `store`, so the directory exists when the constructor opens the database and is removed
// only after the store is destroyed.
struct Db {
    Db() {
        store.open(dir.filePath(QStringLiteral("lavena.db")));
        createSchema(store);
    }
    // Enters the visit at the given post with tariff 1 and settles it on the same day. It returns
    // the id so that charges and payments can be attached.
    qint64 visit(const QDate& day, const QString& phone, const QTime& in, const QTime& out,
                 const QString& price, PostType post = SelfServicePost) {
        const qint64 id = store.enterVisit(day, in, phone, post, 1);
        store.settleVisit(id, day, out, price);
        return id;
    }
    // The bytes are returned even when the writer reports failure, so tests can check where an
    // error line stands. `ok`, when given, receives the writer's result.
    QByteArray report(const QDate& first, const QDate& last, bool* ok = nullptr) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const bool done = writeVisitReport(buffer, store, first, last, kComma);
        if (ok)
            *ok = done;
        return buffer.data();
    }
    QTemporaryDir dir;
    Store store;
};

const QDate kDay(2019, 5, 15);
// Each section opens with a title line of 8 fields (7 separators) and a header of 9 cells. Every
// line ends in CRLF.
const QByteArray kSelfTitle = "self service;;;;;;;\r\n";
const QByteArray kOperatorTitle = "employee washing;;;;;;;\r\n";
const QByteArray kHeader = ";quantity;phone number;time_in;time_out;time total;tariff;sum;paid\r\n";

}  // namespace

class CsvReportTest : public QObject {
    Q_OBJECT
private slots:
    void example();
    void emptyDay();
    void linesNumberedPerSection();
    void periodOverThreeDays();
    void reversedPeriodIsEmpty();
    void paidColumnWithBonuses();
    void emptyPriceEndsOnlyItsSection();
    void aPriceInTheErrorLineIsACellLikeAnyOther();
    void sumsInDoublePrecision();
    void typedCellsNeitherRunNorShiftColumns_data();
    void typedCellsNeitherRunNorShiftColumns();
    void unreadableRowsAreNotAReport();
    void aDeviceThatRefusesIsNotAReport();
    void longReportReadAndWrittenInParts();
    void paymentsOfAPeriodLongerThanAReadingsMonth();
    void paymentsOfADatabaseWithoutTheDesk();
    void barriersOfAPeriodLongerThanAReadingsMonth();
    void barriersOfADatabaseWithoutThem();
    void fileNames();
};

// Minutes are whole, with the seconds dropped: 9:05:03 → 9:20:10 is 15 min 7 s, giving 15, and
// 10:00:30 → 10:05:10 gives 4. The sums are 15 × 2 = 30 and 4 × 2,5 = 10, for totals of 19 minutes
// and 40. An empty operator section still prints its title, header and zero total.
void CsvReportTest::example() {
    QCOMPARE(kComma.decimalPoint(), QStringLiteral(","));
    Db db;
    db.visit(kDay, QStringLiteral("81111111111"), QTime(9, 5, 3), QTime(9, 20, 10), QStringLiteral("2"));
    db.visit(kDay, QStringLiteral("82222222222"), QTime(10, 0, 30), QTime(10, 5, 10), QStringLiteral("2,5"));
    bool ok = false;
    QCOMPARE(db.report(kDay, kDay, &ok),
             QByteArray("self service;;;;;;;\r\n"
                        ";quantity;phone number;time_in;time_out;time total;tariff;sum;paid\r\n"
                        ";1;81111111111;9:05:03;9:20:10;15;2;30;\r\n"
                        ";2;82222222222;10:00:30;10:05:10;4;2,5;10;\r\n"
                        "total:;2;;;;19;;40;\r\n"
                        "employee washing;;;;;;;\r\n"
                        ";quantity;phone number;time_in;time_out;time total;tariff;sum;paid\r\n"
                        "total:;0;;;;0;;0;\r\n"));
    QVERIFY(ok);
}

// Neither the previous day's visit nor the visit that was never settled belongs in the day's
// report.
void CsvReportTest::emptyDay() {
    Db db;
    db.visit(kDay.addDays(-1), QStringLiteral("81111111111"), QTime(9, 0), QTime(9, 10), QStringLiteral("2"));
    db.store.enterVisit(kDay, QTime(9, 0), QStringLiteral("83333333333"), SelfServicePost, 1);  // still open
    QCOMPARE(db.report(kDay, kDay), kSelfTitle + kHeader + "total:;0;;;;0;;0;\r\n" + kOperatorTitle +
                                        kHeader + "total:;0;;;;0;;0;\r\n");
}

// Line numbers restart in each section, even with an operator visit in between. The last visit is
// settled at 0:10 on the same date as its 23:50 entry and counts 1420 minutes, so 1420 × 0,01 =
// 14,2. The totals are 7 + 1 + 1420 = 1428 minutes and 8,75 + 1,25 + 14,2 = 24,2.
void CsvReportTest::linesNumberedPerSection() {
    Db db;
    db.visit(kDay, QStringLiteral("81000000001"), QTime(8, 0), QTime(8, 7), QStringLiteral("1,25"));
    db.visit(kDay, QStringLiteral("81000000002"), QTime(8, 0), QTime(8, 10), QStringLiteral("3"),
             OperatorPost);
    db.visit(kDay, QStringLiteral("81000000003"), QTime(9, 0), QTime(9, 1), QStringLiteral("1,25"));
    db.visit(kDay, QStringLiteral("81000000004"), QTime(23, 50), QTime(0, 10), QStringLiteral("0,01"));
    QCOMPARE(db.report(kDay, kDay), kSelfTitle + kHeader + ";1;81000000001;8:00:00;8:07:00;7;1,25;8,75;\r\n" +
                                        ";2;81000000003;9:00:00;9:01:00;1;1,25;1,25;\r\n" +
                                        ";3;81000000004;23:50:00;0:10:00;1420;0,01;14,2;\r\n" +
                                        "total:;3;;;;1428;;24,2;\r\n" + kOperatorTitle + kHeader +
                                        ";1;81000000002;8:00:00;8:10:00;10;3;30;\r\n" +
                                        "total:;1;;;;10;;30;\r\n");
}

// Four visits fall on consecutive days, with the odd days at the operator post. Visit d lasts 1 +
// d minutes at price 1. The period covers three days, so only day 1's visit makes up the operator
// total of one visit, 2 minutes and 2.
void CsvReportTest::periodOverThreeDays() {
    Db db;
    for (int d = 0; d < 4; ++d) {
        db.visit(kDay.addDays(d), QStringLiteral("8100000000%1").arg(d), QTime(8, 0), QTime(8, 1 + d),
                 QStringLiteral("1"), d % 2 ? OperatorPost : SelfServicePost);
    }
    const QByteArray csv = db.report(kDay, kDay.addDays(2));
    QVERIFY(csv.contains(";1;81000000000;"));
    QVERIFY(csv.contains(";2;81000000002;"));
    QVERIFY(csv.contains("employee washing;;;;;;;\r\n" + kHeader + ";1;81000000001;"));
    QVERIFY(!csv.contains("81000000003"));  // left the day after the period
    QVERIFY(csv.endsWith("total:;1;;;;2;;2;\r\n"));
}

void CsvReportTest::reversedPeriodIsEmpty() {
    Db db;
    db.visit(kDay, QStringLiteral("81111111111"), QTime(9, 0), QTime(9, 10), QStringLiteral("2"));
    // A reversed period gives two empty sections, each ending in a zero total.
    QCOMPARE(db.report(kDay.addDays(1), kDay.addDays(-1)).count("total:;0;;;;0;;0;\r\n"), 2);
}

void CsvReportTest::paidColumnWithBonuses() {
    // What each ticket charged stands in the ninth column; visits settled before charges were kept
    // leave it empty. The described sum keeps counting every minute.
    Db db;
    // The paid column follows each stored charge: the first visit has none and stays empty, and
    // the second's empty charge reads 0. Only tickets with a bonus make up the "Бонусы" line: 22,5
    // − 7,5 = 15 for the self-service section and 20 − 10 = 10 for the operator section. Visit 5
    // has no bonus, so its 14 − 10 is not counted.
    const Bonus tenMinutes{BonusKind::Minutes, 10};
    const Bonus halfOff{BonusKind::Percent, 50};
    db.visit(kDay, QStringLiteral("81000000001"), QTime(8, 0), QTime(8, 2), QStringLiteral("15"));
    qint64 id = db.visit(kDay, QStringLiteral("81000000002"), QTime(9, 0), QTime(9, 2), QStringLiteral("15"));
    db.store.addCharge({id, 5, std::nullopt, Money()});
    id = db.visit(kDay, QStringLiteral("81000000003"), QTime(9, 0), QTime(9, 20), QStringLiteral("1,5"));
    // `Money::whole(7)` plus 5000 units is 7,5, since one unit is a ten-thousandth.
    db.store.addCharge({id, 15, tenMinutes, Money::whole(7) + Money::fromUnits(5000)});
    id = db.visit(kDay, QStringLiteral("81000000004"), QTime(9, 0), QTime(9, 12), QStringLiteral("2"),
                  OperatorPost);
    db.store.addCharge({id, 2, halfOff, Money::whole(10)});
    id = db.visit(kDay, QStringLiteral("81000000005"), QTime(10, 0), QTime(10, 7), QStringLiteral("2"),
                  OperatorPost);
    db.store.addCharge({id, 2, std::nullopt, Money::whole(10)});
    bool ok = false;
    QCOMPARE(db.report(kDay, kDay, &ok),
             kSelfTitle + kHeader + ";1;81000000001;8:00:00;8:02:00;2;15;30;\r\n" +
                 ";2;81000000002;9:00:00;9:02:00;2;15;30;0\r\n" +
                 ";3;81000000003;9:00:00;9:20:00;20;1,5;30;7,5\r\n" + "total:;3;;;;24;;90;7,5\r\n" +
                 // 20 minutes less 5 free at 1,5 would have been 22,5
                 "Бонусы;1;;;;;;;15\r\n" + kOperatorTitle + kHeader +
                 ";1;81000000004;9:00:00;9:12:00;12;2;24;10\r\n" +
                 ";2;81000000005;10:00:00;10:07:00;7;2;14;10\r\n" + "total:;2;;;;19;;38;20\r\n" +
                 // 10 minutes at 2 would have been 20
                 "Бонусы;1;;;;;;;10\r\n");
    QVERIFY(ok);
}

// A price that cannot be read stops its own section at that row. The third self-service visit is
// not written and that section gets no total, but the writer goes on to the operator section and
// then returns false.
void CsvReportTest::emptyPriceEndsOnlyItsSection() {
    Db db;
    db.visit(kDay, QStringLiteral("81000000001"), QTime(8, 0), QTime(8, 10), QStringLiteral("2"));
    db.visit(kDay, QStringLiteral("81000000002"), QTime(8, 0), QTime(8, 10), QString());
    db.visit(kDay, QStringLiteral("81000000003"), QTime(8, 0), QTime(8, 10), QStringLiteral("2"));
    db.visit(kDay, QStringLiteral("81000000004"), QTime(8, 0), QTime(8, 10), QStringLiteral("3"),
             OperatorPost);
    bool ok = true;
    const QByteArray csv = db.report(kDay, kDay, &ok);
    QVERIFY(!ok);
    // The error line stands where the section stopped, and the other section is whole.
    QCOMPARE(csv, kSelfTitle + kHeader + ";1;81000000001;8:00:00;8:10:00;10;2;20;\r\n" +
                      "error;'' is not a valid number\r\n" + kOperatorTitle + kHeader +
                      ";1;81000000004;8:00:00;8:10:00;10;3;30;\r\n" + "total:;1;;;;10;;30;\r\n");
}

// The price appears inside the error message. Because the message holds the separator, the whole
// cell is wrapped in double quotes, so the error line still has exactly two cells.
void CsvReportTest::aPriceInTheErrorLineIsACellLikeAnyOther() {
    Db db;
    db.visit(kDay, QStringLiteral("81000000001"), QTime(8, 0), QTime(8, 10),
             QStringLiteral("10;=HYPERLINK(1);"));
    bool ok = true;
    const QByteArray csv = db.report(kDay, kDay, &ok);
    QVERIFY(!ok);
    QVERIFY2(csv.contains("\r\nerror;\"'10;=HYPERLINK(1);' is not a valid number\"\r\n"), csv.constData());
}

// 10 × 0,12346 = 1,2346, and 3 × 0.33333 = 0,99999, which rounds to 1. A price written with a
// point is accepted and printed exactly as written. The total sum comes to 2,2346.
void CsvReportTest::sumsInDoublePrecision() {
    // minutes × the price as written, rounded once: the price is not rounded to four decimals first.
    Db db;
    db.visit(kDay, QStringLiteral("81000000001"), QTime(8, 0), QTime(8, 10), QStringLiteral("0,12346"));
    db.visit(kDay, QStringLiteral("81000000002"), QTime(9, 0), QTime(9, 3), QStringLiteral("0.33333"));
    QCOMPARE(db.report(kDay, kDay),
             kSelfTitle + kHeader + ";1;81000000001;8:00:00;8:10:00;10;0,12346;1,2346;\r\n" +
                 ";2;81000000002;9:00:00;9:03:00;3;0.33333;1;\r\n" + "total:;2;;;;13;;2,2346;\r\n" +
                 kOperatorTitle + kHeader + "total:;0;;;;0;;0;\r\n");
}

// A cell that starts with '=', '+', '-', '@' or a tab gets a leading apostrophe. A cell holding
// ';', '"' or a line break is wrapped in double quotes, with any inner quotes doubled. When both
// rules apply, the apostrophe goes inside the quotes.
void CsvReportTest::typedCellsNeitherRunNorShiftColumns_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QByteArray>("cell");
    QTest::newRow("digits stay as they are") << QStringLiteral("89161234567") << QByteArray("89161234567");
    QTest::newRow("letters stay as they are") << QStringLiteral("abc 1") << QByteArray("abc 1");
    QTest::newRow("a formula") << QStringLiteral("=1+2") << QByteArray("'=1+2");
    QTest::newRow("plus") << QStringLiteral("+79161234567") << QByteArray("'+79161234567");
    QTest::newRow("minus") << QStringLiteral("-1") << QByteArray("'-1");
    QTest::newRow("at") << QStringLiteral("@SUM(1)") << QByteArray("'@SUM(1)");
    QTest::newRow("tab") << QStringLiteral("\t1") << QByteArray("'\t1");
    QTest::newRow("a separator") << QStringLiteral("1;2") << QByteArray("\"1;2\"");
    QTest::newRow("a formula with a separator")
        << QStringLiteral("=1+2;@SUM(1") << QByteArray("\"'=1+2;@SUM(1\"");
    QTest::newRow("quotes") << QStringLiteral("8\"9") << QByteArray("\"8\"\"9\"");
    QTest::newRow("a line break") << QStringLiteral("8\n9") << QByteArray("\"8\n9\"");
}

void CsvReportTest::typedCellsNeitherRunNorShiftColumns() {
    QFETCH(QString, phone);
    QFETCH(QByteArray, cell);
    Db db;
    db.visit(kDay, phone, QTime(9, 0, 0), QTime(9, 10, 0), QStringLiteral("2"));
    const QByteArray csv = db.report(kDay, kDay);
    QVERIFY2(csv.contains(";1;" + cell + ";9:00:00;9:10:00;10;2;20;\r\n"), csv.constData());
}

void CsvReportTest::unreadableRowsAreNotAReport() {
    // Reading rows fails here, and the writer must throw rather than return a partial report.
    Store away;  // never opened: every read fails as on a server that went away
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(ReportNotWritten, writeVisitReport(buffer, away, kDay, kDay, kComma));
}

void CsvReportTest::aDeviceThatRefusesIsNotAReport() {
    Db db;
    db.visit(kDay, QStringLiteral("81111111111"), QTime(9, 5, 3), QTime(9, 20, 10), QStringLiteral("2"));
    // The buffer is never opened, so every write fails and the writer throws.
    QBuffer closed;  // takes nothing
    QVERIFY_THROWS_EXCEPTION(ReportNotWritten, writeVisitReport(closed, db.store, kDay, kDay, kComma));
}

// A disk that fills up after so many bytes.
class FillingDisk final : public QIODevice {
public:
    // The device opens itself for writing so that writes reach `writeData`. A write larger than
    // the room left fails entirely with -1 and an error text, while smaller writes use up the
    // room.
    explicit FillingDisk(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        if (size > room_) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        room_ -= size;
        return size;
    }

private:
    qint64 room_;
};

void CsvReportTest::longReportReadAndWrittenInParts() {
    // Longer than the parts the visits are read in, with an operator section longer than the report
    // holds in memory while the self-service section is written before it.
    Db db;
    // Every fourth visit is at the self-service post, giving 10000 self-service and 30000 operator
    // visits. Each visit lasts ten minutes at price 1, which gives 10. Entry times cycle through
    // the hour from 8:00, and each phone is "89" plus the index padded to nine digits. The
    // expected lines are built alongside, using the same locale formatting.
    const int visits = 40000;
    QByteArray self, employee;
    int selfCount = 0, employeeCount = 0;
    // All 40000 visits are entered inside one transaction.
    db.store.inTransaction([&] {
        for (int i = 0; i < visits; ++i) {
            const bool atOperator = i % 4 != 0;
            const QString phone = QStringLiteral("89%1").arg(i, 9, 10, QLatin1Char('0'));
            const QTime in = QTime(8, 0).addSecs(i % 3600);
            db.visit(kDay, phone, in, in.addSecs(600), QStringLiteral("1"),
                     atOperator ? OperatorPost : SelfServicePost);
            QByteArray& section = atOperator ? employee : self;
            const int n = atOperator ? ++employeeCount : ++selfCount;
            section += ";" + QByteArray::number(n) + ";" + phone.toUtf8() + ";" +
                       kComma.toString(in, QStringLiteral("H:mm:ss")).toUtf8() + ";" +
                       kComma.toString(in.addSecs(600), QStringLiteral("H:mm:ss")).toUtf8() + ";10;1;10;\r\n";
        }
    });
    QVERIFY(employee.size() > (1 << 20));
    const QByteArray expected =
        kSelfTitle + kHeader + self + "total:;" + QByteArray::number(selfCount) + ";;;;" +
        QByteArray::number(selfCount * 10) + ";;" + QByteArray::number(selfCount * 10) + ";\r\n" +
        kOperatorTitle + kHeader + employee + "total:;" + QByteArray::number(employeeCount) + ";;;;" +
        QByteArray::number(employeeCount * 10) + ";;" + QByteArray::number(employeeCount * 10) + ";\r\n";
    bool ok = false;
    const QByteArray csv = db.report(kDay, kDay, &ok);
    QVERIFY(ok);
    // Comparing the sizes first means a mismatch reports two lengths instead of printing megabytes
    // of text.
    QCOMPARE(csv.size(), expected.size());
    QVERIFY(csv == expected);

    // A disk that fills up halfway stops the reading too, and the report is not one.
    for (const qint64 room : {qint64(0), qint64(300000), expected.size() - 1000}) {
        FillingDisk disk(room);
        QVERIFY_THROWS_EXCEPTION(ReportNotWritten, writeVisitReport(disk, db.store, kDay, kDay, kComma));
    }
}

// The period runs from 1 May to 15 June. The payments before it and after it are left out. Rows
// follow payment ids rather than times, so payment 4 at 11:00 comes before payment 5 at 9:30. The
// single shift, opened the day before, is shift 1 for every row. Amounts come from 10000-unit
// money, so 600000 is 60.
void CsvReportTest::paymentsOfAPeriodLongerThanAReadingsMonth() {
    // A shift open from the day before the period to past its end; payments before, at the start,
    // in the period's second month, at its end and after it.
    Db db;
    const QDate first(2019, 5, 1);
    const QDate last(2019, 6, 15);
    const auto ticket = [&](const QDate& day, const QString& phone, qint64 units) {
        const qint64 id = db.visit(day, phone, QTime(9, 0, 0), QTime(9, 30, 0), QStringLiteral("2"));
        db.store.addCharge({id, 0, std::nullopt, Money::fromUnits(units)});
        return id;
    };
    const auto at = [](const QDate& day, int h, int m, int s = 0) { return QDateTime(day, QTime(h, m, s)); };
    db.store.startShift(QStringLiteral("Анна"), Money::whole(500), at(first.addDays(-1), 20, 0));
    db.store.payVisit(ticket(first.addDays(-1), QStringLiteral("81000000001"), 500000), PayMethod::Cash,
                      at(first.addDays(-1), 21, 0));
    db.store.payVisit(ticket(first, QStringLiteral("+79161234567"), 600000), PayMethod::Cash,
                      at(first, 9, 31, 5));
    const Payment card = db.store.payVisit(ticket(QDate(2019, 6, 3), QStringLiteral("82000000002"), 125000),
                                           PayMethod::Card, at(QDate(2019, 6, 3), 10, 0));
    // The cancellation is row 4. It negates the card payment's 12,5, names payment 3 as the one it
    // cancels, and keeps the card as its method.
    db.store.cancelPayment(card.id, QStringLiteral("=1+2;не та карта"), at(last, 11, 0));
    db.store.addFreeExitPayment(ticket(last, QStringLiteral("83000000003"), 0), at(last, 9, 30));
    db.store.payVisit(ticket(last.addDays(1), QStringLiteral("84000000004"), 100000), PayMethod::Card,
                      at(last.addDays(1), 9, 31));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writePaymentReport(buffer, db.store, first, last, kComma);
    // The cancellation: the card's means, its amount negated, the payment it undoes, and a reason
    // that can neither run nor shift the columns; the phone a cell as in the visit report.
    QCOMPARE(
        buffer.data(),
        QByteArray(
            "payment;paid_at;method;amount;shift;cancels;reason;date_out;time_out;phone number;ticket\r\n"
            "2;1/5/19 9:31:05;cash;60;1;;;1/5/19;9:30:00;'+79161234567;60\r\n"
            "3;3/6/19 10:00:00;card;12,5;1;;;3/6/19;9:30:00;82000000002;12,5\r\n"
            "4;15/6/19 11:00:00;card;-12,5;1;3;\"'=1+2;не та карта\";3/6/19;9:30:00;82000000002;12,5\r\n"
            "5;15/6/19 9:30:00;none;0;1;;;15/6/19;9:30:00;83000000003;0\r\n"));
}

void CsvReportTest::paymentsOfADatabaseWithoutTheDesk() {
    // Tables of the version before the desk, and a database that cannot be read: no report either way.
    Db db;
    // This takes the database back to schema version 2, which has no shift, payment or cash
    // tables.
    for (const char* sql : {"drop table tshift", "drop table tpayment", "drop table tcashmove",
                            "update tschema set fversion=2"})
        test::rawSql(db.store.path(), QString::fromLatin1(sql));
    Store old;
    old.open(db.store.path());
    Store away;
    // Both the old database and the unopened store must throw before writing anything, not even
    // the header line.
    for (Store* store : {&old, &away}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY_THROWS_EXCEPTION(ReportNotWritten, writePaymentReport(buffer, *store, kDay, kDay, kComma));
        QCOMPARE(buffer.data(), QByteArray());
    }
}

void CsvReportTest::barriersOfAPeriodLongerThanAReadingsMonth() {
    // Staff openings and cars without a ticket before, at the start of, inside and at the end of the
    // period, beside rows of other kinds; what staff typed in cells that would run or shift columns.
    Db db;
    // A staff opening at 23:59:59 the day before the period and a passage at 00:00 the day after
    // it are left out. A passage at 23:59:59 on the last day is included. Only successful staff
    // openings and passages without a barrier appear. Ticket and emergency openings, the failed
    // opening, and the passage tied to a barrier are not listed.
    for (const char* sql : {
             "insert into tbarrier (gate, opened_at, cause, who, reason, ok) values "
             "('in', '2019-04-30T23:59:59', 'staff', 'Анна', 'до периода', 1)",
             "insert into tbarrier (gate, opened_at, cause, who, reason, ok) values "
             "('out', '2019-05-01T00:00:00', 'staff', 'Анна', '=1+2', 1)",
             "insert into tpassage (gate, passed_at, barrier_id) values ('in', '2019-05-01T00:00:00', null)",
             "insert into tbarrier (gate, opened_at, cause, visit_id, ok) values "
             "('in', '2019-05-02T08:00:00', 'ticket', 1, 1)",
             "insert into tpassage (gate, passed_at, barrier_id) values ('in', '2019-05-02T08:00:04', 4)",
             "insert into tbarrier (gate, opened_at, cause, ok) values ('out', '2019-05-20T12:00:00', "
             "'emergency', 1)",
             "insert into tbarrier (gate, opened_at, cause, who, reason, ok, error) values "
             "('in', '2019-06-03T10:00:00', 'staff', 'Борис', 'не открылся', 0, 'нет ответа')",
             "insert into tbarrier (gate, opened_at, cause, who, reason, ok) values "
             "('in', '2019-06-03T10:00:30', 'staff', 'Борис \"Б\"', 'шлагбаум;ручной', 1)",
             "insert into tpassage (gate, passed_at, barrier_id) values ('out', '2019-06-03T09:00:00', null)",
             "insert into tpassage (gate, passed_at, barrier_id) values ('out', '2019-06-15T23:59:59', null)",
             "insert into tpassage (gate, passed_at, barrier_id) values ('out', '2019-06-16T00:00:00', null)",
         })
        test::rawSql(db.store.path(), QString::fromUtf8(sql));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writeBarrierReport(buffer, db.store, QDate(2019, 5, 1), QDate(2019, 6, 15), kComma);
    // Rows run in time order, and at the same second the staff opening comes before the passage.
    // Gates 'in' and 'out' appear as "въезд" and "выезд". Cells follow the same apostrophe and
    // quoting rules as the visit report.
    QCOMPARE(QString::fromUtf8(buffer.data()),
             QStringLiteral(
                 "at;gate;kind;who;reason\r\n"
                 "1/5/19 0:00:00;выезд;открытие сотрудником;Анна;'=1+2\r\n"
                 "1/5/19 0:00:00;въезд;без талона;;\r\n"
                 "3/6/19 9:00:00;выезд;без талона;;\r\n"
                 "3/6/19 10:00:30;въезд;открытие сотрудником;\"Борис \"\"Б\"\"\";\"шлагбаум;ручной\"\r\n"
                 "15/6/19 23:59:59;выезд;без талона;;\r\n"));
}

void CsvReportTest::barriersOfADatabaseWithoutThem() {
    // Tables of the version before the barriers, and a database that cannot be read: no report.
    Db db;
    // This takes the database back to schema version 3, which has no barrier or passage tables.
    // Both stores must then throw and write nothing.
    for (const char* sql : {"drop table tbarrier", "drop table tpassage", "update tschema set fversion=3"})
        test::rawSql(db.store.path(), QString::fromLatin1(sql));
    Store old;
    old.open(db.store.path());
    Store away;
    for (Store* store : {&old, &away}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY_THROWS_EXCEPTION(ReportNotWritten, writeBarrierReport(buffer, *store, kDay, kDay, kComma));
        QCOMPARE(buffer.data(), QByteArray());
    }
}

void CsvReportTest::fileNames() {
    // Day reports are named dd_MM_yyyy with "_oper" for the current day and "_itog" for the
    // previous one. Period names write both dates as yyyy_MM_dd in the order given, even when that
    // order is reversed.
    QCOMPARE(currentDayReportName(kDay), QStringLiteral("15_05_2019_oper.csv"));
    QCOMPARE(previousDayReportName(QDate(2019, 5, 14)), QStringLiteral("14_05_2019_itog.csv"));
    QCOMPARE(periodReportName(QDate(2019, 5, 1), kDay), QStringLiteral("2019_05_01_2019_05_15.csv"));
    QCOMPARE(periodReportName(kDay, QDate(2019, 5, 1)), QStringLiteral("2019_05_15_2019_05_01.csv"));
    QCOMPARE(paymentReportName(QDate(2019, 5, 1), kDay), QStringLiteral("2019_05_01_2019_05_15_oplaty.csv"));
    QCOMPARE(barrierReportName(QDate(2019, 5, 1), kDay),
             QStringLiteral("2019_05_01_2019_05_15_shlagbaum.csv"));
}

QTEST_GUILESS_MAIN(CsvReportTest)
#include "test_csvreport.moc"
