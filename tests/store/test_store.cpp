// Every statement of the store against a new database: a file in a temporary directory, and, when
// ctest runs this a second time beside the tests' own database server, a database on that server.

#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "store/schema.h"
#include "store/store.h"
#include "support/describevisit.h"
#include "support/rawsql.h"
#include "support/testdb.h"

using namespace lavena;

namespace {

const QDate kDay(2026, 3, 14);

QList<qint64> idsOf(const QVector<Visit>& visits) {
    QList<qint64> ids;
    for (const Visit& v : visits)
        ids << v.id;
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<qint64> sorted(QList<qint64> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

using test::describe;

// The message of the DbError the work throws.
QString messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbError& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(no DbError)");
}

// Texts that break SQL spliced by hand, and letters outside ASCII.
const QStringList kAwkwardTexts = {
    QStringLiteral("O'Brien's"),
    QStringLiteral("say \"hello\""),
    QStringLiteral("Мойка «Люкс» №1"),
    QStringLiteral("'); drop table tqueue; --"),
    QStringLiteral("C:\\Мойка\\въезд.bmp"),
    QStringLiteral("100% _under_"),
    QString(),  // what an untouched line edit gives
};

// Whether a thread of this process is asleep in the system's sleep call: SQLite's wait for a database
// another connection holds is such a sleep, taken again until the lock is free or the time is up.
bool asleep(pid_t thread) {
    QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
    if (!call.open(QIODevice::ReadOnly))
        return false;
    bool number = false;
    const long blockedIn = call.readAll().split(' ').first().trimmed().toLong(&number);
    if (!number)
        return false;  // "running"
#ifdef SYS_nanosleep
    if (blockedIn == SYS_nanosleep)
        return true;
#endif
    return blockedIn == SYS_clock_nanosleep;
}

}  // namespace

class StoreTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void textsReadBackAsTyped_data();
    void textsReadBackAsTyped();
    void latestSettingsTakeNewestRowHoldingThem();
    void snapshotStoresAllColumns();
    void emptyPicturePathIsStoredAsEmptyText_data();
    void emptyPicturePathIsStoredAsEmptyText();
    void tariffsInInsertionOrderTrimmed();
    void changeTariffsChangesEveryMatchingRow();
    void openAndServedVisitsOfTheDay();
    void openVisitOfTakesLatestOpenVisit();
    void settleVisitChangesOnlyThatOpenVisit();
    void visitsLeftBetweenIncludeBothDays();
    void aLongPeriodReadInTwoPartsIsTheWholePeriod();
    void aReadStoppedHalfwayLeavesTheStoreFit();
    void errorsCarryTheEngineMessage();
    void openingInMissingDirectoryThrows();
    void twoStoresOnOneFileWaitForEachOther();
    void visitListsLetGoOfTheLockBeforeTheyAreFormatted();
    void aLockHeldTooLongCostsTheGateSecondsNotForever();
    void earlierTablesAreUpgradedAndNewerOnesRefused();
    void aHeldPhoneCountsWhatTheOtherGateSettles();
    void chargesAreSummedAndListed();
    void forgottenNumbersLeaveTheMoneyAndNoTrace();
    void serverThatIsGoneIsReportedInRussianAndReconnected();
    void bothExitGatesSettleOneVisitOnce();
    void othersVersionMovesForAnotherConnectionOnly();

private:
    QString dbPath() const { return dir_->filePath(QStringLiteral("lavena.db")); }
    Store& store() { return *store_; }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Store> store_;
};

void StoreTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    store_ = std::make_unique<Store>();
    test::openEmpty(*store_, dbPath());
    QVERIFY(store_->isOpen());
    createSchema(*store_);
}

void StoreTest::cleanup() {
    store_.reset();
    dir_.reset();
}

void StoreTest::textsReadBackAsTyped_data() {
    QTest::addColumn<QString>("text");
    for (const QString& t : kAwkwardTexts)
        QTest::newRow(t.isEmpty() ? "empty" : qPrintable(t)) << t;
}

void StoreTest::textsReadBackAsTyped() {
    QFETCH(QString, text);

    const qint64 id = store().addTariff(text, text);
    const std::optional<Tariff> t = store().tariff(id);
    QVERIFY(t.has_value());
    QCOMPARE(t->description, text);
    QCOMPARE(t->price, text);
    QCOMPARE(store().tariffs().size(), 1);
    QCOMPARE(store().tariffs().first().description, text);

    store().addEntryPicture(text);
    store().addExitPicture(text + QStringLiteral("2"));
    QCOMPARE(store().latestEntryPicture(), text);
    QCOMPARE(store().latestExitPicture(), text + QStringLiteral("2"));

    const qint64 visit = store().enterVisit(kDay, QTime(10, 0, 0), text, OperatorPost, id);
    const std::optional<Visit> v = store().openVisitOf(text, kDay);
    QVERIFY(v.has_value());
    QCOMPARE(v->id, visit);
    QCOMPARE(v->phone, text);
    QVERIFY(store().settleVisit(visit, kDay, QTime(10, 5, 0), text));
    QCOMPARE(store().servedVisits(kDay).first().price, std::optional<QString>(text));

    // Nothing was taken as SQL: all three tables are still there.
    QCOMPARE(store().openVisits(kDay).size(), 0);
}

void StoreTest::latestSettingsTakeNewestRowHoldingThem() {
    QCOMPARE(store().latestEntryPicture(), QString());
    QCOMPARE(store().latestExitPicture(), QString());
    QCOMPARE(store().latestPostsCount(), std::nullopt);

    store().addEntryPicture(QStringLiteral("/p/entry1.bmp"));
    store().addExitPicture(QStringLiteral("/p/exit1.bmp"));
    // The newest row holds only the exit picture, so the entry picture comes from the row before.
    QCOMPARE(store().latestEntryPicture(), QStringLiteral("/p/entry1.bmp"));
    QCOMPARE(store().latestExitPicture(), QStringLiteral("/p/exit1.bmp"));
    QCOMPARE(store().latestPostsCount(), std::nullopt);

    SettingsSnapshot s;
    s.entryPicture = QStringLiteral("/p/entry2.bmp");
    s.exitPicture = QStringLiteral("/p/exit2.bmp");
    s.posts = 3;
    store().addSnapshot(s);
    store().addEntryPicture(QStringLiteral("/p/entry3.bmp"));
    QCOMPARE(store().latestEntryPicture(), QStringLiteral("/p/entry3.bmp"));
    QCOMPARE(store().latestExitPicture(), QStringLiteral("/p/exit2.bmp"));
    QCOMPARE(store().latestPostsCount(), std::optional<qint64>(3));

    s.posts = 0;
    store().addSnapshot(s);
    QCOMPARE(store().latestPostsCount(), std::optional<qint64>(0));
    QCOMPARE(store().latestEntryPicture(), QStringLiteral("/p/entry2.bmp"));
}

void StoreTest::snapshotStoresAllColumns() {
    SettingsSnapshot full;
    full.entryPicture = QStringLiteral("/p/въезд.bmp");
    full.exitPicture = QStringLiteral("/p/выезд.bmp");
    full.messageSeconds = 5;
    full.openDelaySeconds = 3;
    full.operatorTariffId = 12;
    full.selfServiceTariffId = 11;
    full.posts = 4;
    store().addSnapshot(full);
    store().addSnapshot(SettingsSnapshot{});
    store().addEntryPicture(QStringLiteral("/p/only.bmp"));

    const QVector<SettingsSnapshot> rows = store().snapshots();
    QCOMPARE(rows.size(), 3);
    const SettingsSnapshot& r = rows[0];
    QCOMPARE(r.entryPicture, full.entryPicture);
    QCOMPARE(r.exitPicture, full.exitPicture);
    QCOMPARE(r.messageSeconds, full.messageSeconds);
    QCOMPARE(r.openDelaySeconds, full.openDelaySeconds);
    QCOMPARE(r.operatorTariffId, full.operatorTariffId);
    QCOMPARE(r.selfServiceTariffId, full.selfServiceTariffId);
    QCOMPARE(r.posts, full.posts);

    for (const SettingsSnapshot& empty : {rows[1], rows[2]}) {
        QCOMPARE(empty.exitPicture, std::nullopt);
        QCOMPARE(empty.messageSeconds, std::nullopt);
        QCOMPARE(empty.openDelaySeconds, std::nullopt);
        QCOMPARE(empty.operatorTariffId, std::nullopt);
        QCOMPARE(empty.selfServiceTariffId, std::nullopt);
        QCOMPARE(empty.posts, std::nullopt);
    }
    QCOMPARE(rows[1].entryPicture, std::nullopt);
    QCOMPARE(rows[2].entryPicture, std::optional<QString>(QStringLiteral("/p/only.bmp")));
}

void StoreTest::emptyPicturePathIsStoredAsEmptyText_data() {
    QTest::addColumn<QString>("empty");
    QTest::newRow("empty literal") << QStringLiteral("");
    // What an untouched line edit or a missing setting gives.
    QTest::newRow("null string") << QString();
}

void StoreTest::emptyPicturePathIsStoredAsEmptyText() {
    QFETCH(QString, empty);

    // A cleared picture path must hide the earlier one, not let it show through.
    store().addEntryPicture(QStringLiteral("/p/old-entry.bmp"));
    store().addExitPicture(QStringLiteral("/p/old-exit.bmp"));
    SettingsSnapshot s;
    s.entryPicture = empty;
    s.exitPicture = empty;
    store().addSnapshot(s);

    const SettingsSnapshot stored = store().snapshots().last();
    QVERIFY(stored.entryPicture.has_value());
    QVERIFY(stored.exitPicture.has_value());
    QCOMPARE(*stored.entryPicture, QString());
    QCOMPARE(store().latestEntryPicture(), QString());
    QCOMPARE(store().latestExitPicture(), QString());

    store().addEntryPicture(QStringLiteral("/p/new-entry.bmp"));
    store().addEntryPicture(empty);
    QCOMPARE(store().latestEntryPicture(), QString());
}

void StoreTest::tariffsInInsertionOrderTrimmed() {
    const qint64 a = store().addTariff(QStringLiteral("  Самообслуживание \t"), QStringLiteral("10"));
    const qint64 b = store().addTariff(QStringLiteral("Оператор"), QStringLiteral("15,5"));
    // A row written by another program, blanks and all.
    test::rawSqlOn(store(), QStringLiteral("insert into ttarifs (fdescr, fcena) values ('  Воск  ', ' 7 ')"));
    const qint64 c = store().addTariff(QStringLiteral("Аэро"), QStringLiteral("1.25"));

    const QVector<Tariff> all = store().tariffs();
    QCOMPARE(all.size(), 4);
    QCOMPARE(all[0].id, a);
    QCOMPARE(all[0].description, QStringLiteral("Самообслуживание"));
    QCOMPARE(all[0].price, QStringLiteral("10"));
    QCOMPARE(all[1].id, b);
    QCOMPARE(all[1].description, QStringLiteral("Оператор"));
    QCOMPARE(all[1].price, QStringLiteral("15,5"));
    QCOMPARE(all[2].description, QStringLiteral("Воск"));
    QCOMPARE(all[2].price, QStringLiteral(" 7 "));  // prices stay as typed
    QCOMPARE(all[3].id, c);

    QCOMPARE(store().tariff(all[2].id)->description, QStringLiteral("Воск"));
    QCOMPARE(store().tariff(c)->price, QStringLiteral("1.25"));
    QVERIFY(!store().tariff(c + 100).has_value());
}

void StoreTest::changeTariffsChangesEveryMatchingRow() {
    const qint64 a1 = store().addTariff(QStringLiteral("Мойка"), QStringLiteral("10"));
    const qint64 other = store().addTariff(QStringLiteral("Мойка люкс"), QStringLiteral("20"));
    const qint64 a2 = store().addTariff(QStringLiteral("Мойка"), QStringLiteral("11"));

    QCOMPARE(
        store().changeTariffs(QStringLiteral("Мойка"), QStringLiteral(" Мойка-2 "), QStringLiteral("12,5")),
        2);
    for (qint64 id : {a1, a2}) {
        QCOMPARE(store().tariff(id)->description, QStringLiteral("Мойка-2"));
        QCOMPARE(store().tariff(id)->price, QStringLiteral("12,5"));
    }
    QCOMPARE(store().tariff(other)->description, QStringLiteral("Мойка люкс"));
    QCOMPARE(store().tariff(other)->price, QStringLiteral("20"));

    QCOMPARE(store().changeTariffs(QStringLiteral("Нет такого"), QStringLiteral("X"), QStringLiteral("1")),
             0);
    QCOMPARE(
        store().changeTariffs(QStringLiteral("Мойка-2"), QStringLiteral("Мойка-2"), QStringLiteral("13")), 2);
    QCOMPARE(store().tariffs().size(), 3);
}

void StoreTest::openAndServedVisitsOfTheDay() {
    const QDate yesterday = kDay.addDays(-1);
    const qint64 self =
        store().enterVisit(kDay, QTime(9, 0, 0), QStringLiteral("+79000000001"), SelfServicePost, 11);
    const qint64 oper =
        store().enterVisit(kDay, QTime(9, 5, 3), QStringLiteral("+79000000002"), OperatorPost, 12);
    const qint64 servedToday =
        store().enterVisit(kDay, QTime(8, 0, 0), QStringLiteral("+79000000003"), OperatorPost, 12);
    const qint64 overnight =
        store().enterVisit(yesterday, QTime(23, 50, 0), QStringLiteral("+79000000004"), SelfServicePost, 11);
    const qint64 openYesterday =
        store().enterVisit(yesterday, QTime(22, 0, 0), QStringLiteral("+79000000005"), OperatorPost, 12);
    QVERIFY(store().settleVisit(servedToday, kDay, QTime(8, 30, 0), QStringLiteral("1,5")));
    QVERIFY(store().settleVisit(overnight, kDay, QTime(0, 10, 0), QStringLiteral("2")));

    QCOMPARE(idsOf(store().openVisits(kDay)), sorted({self, oper}));
    QCOMPARE(idsOf(store().openVisits(kDay, SelfServicePost)), QList<qint64>{self});
    QCOMPARE(idsOf(store().openVisits(kDay, OperatorPost)), QList<qint64>{oper});
    QCOMPARE(idsOf(store().openVisits(yesterday)), QList<qint64>{openYesterday});
    QCOMPARE(idsOf(store().servedVisits(kDay)), sorted({servedToday, overnight}));
    QCOMPARE(idsOf(store().servedVisits(yesterday)), QList<qint64>{});

    // Every field comes back as entered and settled.
    const QVector<Visit> open = store().openVisits(kDay, OperatorPost);
    const Visit& o = open.first();
    QCOMPARE(o.dateIn, kDay);
    QCOMPARE(o.timeIn, QTime(9, 5, 3));
    QCOMPARE(o.phone, QStringLiteral("+79000000002"));
    QCOMPARE(o.postType, int(OperatorPost));
    QCOMPARE(o.tariffId, qint64(12));
    QVERIFY(o.isOpen());
    QVERIFY(!o.dateOut.isValid());
    QCOMPARE(o.price, std::nullopt);

    for (const Visit& s : store().servedVisits(kDay)) {
        if (s.id != overnight)
            continue;
        QVERIFY2(!s.isOpen(), qPrintable(describe(s)));
        QCOMPARE(s.dateIn, yesterday);
        QCOMPARE(s.timeIn, QTime(23, 50, 0));
        QCOMPARE(s.dateOut, kDay);
        QCOMPARE(s.timeOut, QTime(0, 10, 0));
        QCOMPARE(s.postType, int(SelfServicePost));
        QCOMPARE(s.tariffId, qint64(11));
        QCOMPARE(s.price, std::optional<QString>(QStringLiteral("2")));
    }
}

void StoreTest::openVisitOfTakesLatestOpenVisit() {
    const QString phone = QStringLiteral("+79001234567");
    const qint64 first = store().enterVisit(kDay, QTime(9, 0, 0), phone, SelfServicePost, 1);
    const qint64 second = store().enterVisit(kDay, QTime(9, 30, 0), phone, OperatorPost, 2);
    store().enterVisit(kDay, QTime(9, 40, 0), QStringLiteral("+79007654321"), SelfServicePost, 1);
    store().enterVisit(kDay.addDays(-1), QTime(18, 0, 0), phone, SelfServicePost, 1);

    QCOMPARE(store().openVisitOf(phone, kDay)->id, second);
    QCOMPARE(store().openVisitOf(phone, kDay)->postType, int(OperatorPost));

    // Once the latest has left, the earlier one still open is the phone's visit.
    QVERIFY(store().settleVisit(second, kDay, QTime(10, 0, 0), QStringLiteral("5")));
    QCOMPARE(store().openVisitOf(phone, kDay)->id, first);
    QVERIFY(store().settleVisit(first, kDay, QTime(10, 1, 0), QStringLiteral("5")));
    QVERIFY(!store().openVisitOf(phone, kDay).has_value());

    QVERIFY(!store().openVisitOf(QStringLiteral("+79000000000"), kDay).has_value());
    QVERIFY(!store().openVisitOf(phone, kDay.addDays(1)).has_value());
    QVERIFY(store().openVisitOf(phone, kDay.addDays(-1)).has_value());

    // The visit found is the one the day's list holds, field for field, also as another program
    // may have written it: a price already there, empty or not, a time past the second.
    for (const char* price : {"''", "'12,5'", "null"}) {
        const QString other = QStringLiteral("8916%1").arg(qHash(QByteArray(price)) % 100000);
        test::rawSqlOn(store(), QStringLiteral("insert into tqueue (fdate_in,ftime_in,fphonenumber,fposttype,"
                                               "ftarif,fcena) values ('%1','09:50:07.250','%2',1,3,%3)")
                                    .arg(kDay.toString(Qt::ISODate), other, QString::fromLatin1(price)));
        const std::optional<Visit> found = store().openVisitOf(other, kDay);
        QVERIFY(found.has_value());
        const QVector<Visit> listed = store().openVisits(kDay);
        const auto inList =
            std::find_if(listed.cbegin(), listed.cend(), [&](const Visit& v) { return v.id == found->id; });
        QVERIFY(inList != listed.cend());
        QCOMPARE(describe(*found), describe(*inList));
        QCOMPARE(found->timeIn, inList->timeIn);
    }
}

void StoreTest::settleVisitChangesOnlyThatOpenVisit() {
    const qint64 a = store().enterVisit(kDay, QTime(9, 0, 0), QStringLiteral("1"), SelfServicePost, 1);
    const qint64 b = store().enterVisit(kDay, QTime(9, 1, 0), QStringLiteral("2"), SelfServicePost, 1);
    const qint64 c = store().enterVisit(kDay, QTime(9, 2, 0), QStringLiteral("3"), OperatorPost, 2);
    const auto everything = [this] {
        QStringList rows;
        store().forEachVisitLeftBetween(QDate(2000, 1, 1), QDate(2100, 1, 1), std::nullopt,
                                        [&rows](const Visit& v) { rows << describe(v); });
        for (const Visit& v : store().openVisits(kDay))
            rows << describe(v);
        rows.sort();
        return rows;
    };

    const QStringList before = everything();
    QVERIFY(store().settleVisit(b, kDay.addDays(1), QTime(0, 5, 0), QStringLiteral("12,5")));
    QStringList after = everything();
    QCOMPARE(after.size(), 3);
    const QVector<Visit> served = store().servedVisits(kDay.addDays(1));
    QCOMPARE(idsOf(served), QList<qint64>{b});
    QCOMPARE(served.first().timeOut, QTime(0, 5, 0));
    QCOMPARE(served.first().price, std::optional<QString>(QStringLiteral("12,5")));
    QCOMPARE(idsOf(store().openVisits(kDay)), sorted({a, c}));
    // The other two rows did not change at all.
    for (const QString& row : before) {
        if (!row.startsWith(QStringLiteral("#%1 ").arg(b)))
            QVERIFY2(after.contains(row), qPrintable(row));
    }

    // Settled meanwhile by the other gate: nothing changes.
    const QStringList settled = everything();
    QVERIFY(!store().settleVisit(b, kDay, QTime(11, 0, 0), QStringLiteral("99")));
    QCOMPARE(everything(), settled);
    QVERIFY(!store().settleVisit(c + 100, kDay, QTime(11, 0, 0), QStringLiteral("99")));
    QCOMPARE(everything(), settled);
}

void StoreTest::visitsLeftBetweenIncludeBothDays() {
    const QDate first(2026, 2, 1);
    const QDate last(2026, 2, 28);
    struct Row {
        QDate out;
        PostType post;
    };
    const Row rows[] = {
        {first.addDays(-1), SelfServicePost},  // 0: before
        {first, SelfServicePost},              // 1: first day
        {QDate(2026, 2, 14), OperatorPost},    // 2: inside
        {last, OperatorPost},                  // 3: last day
        {last, SelfServicePost},               // 4: last day
        {last.addDays(1), OperatorPost},       // 5: after
    };
    QList<qint64> ids;
    for (const Row& r : rows) {
        const qint64 id = store().enterVisit(r.out, QTime(12, 0, 0), QStringLiteral("+7"), r.post, 1);
        QVERIFY(store().settleVisit(id, r.out, QTime(12, 30, 0), QStringLiteral("30")));
        ids << id;
    }
    // Entered inside the period but still in service.
    store().enterVisit(QDate(2026, 2, 10), QTime(12, 0, 0), QStringLiteral("+7"), OperatorPost, 1);

    QCOMPARE(idsOf(store().visitsLeftBetween(first, last)), (QList<qint64>{ids[1], ids[2], ids[3], ids[4]}));
    QCOMPARE(idsOf(store().visitsLeftBetween(first, last, OperatorPost)), (QList<qint64>{ids[2], ids[3]}));
    QCOMPARE(idsOf(store().visitsLeftBetween(first, last, SelfServicePost)), (QList<qint64>{ids[1], ids[4]}));
    QCOMPARE(idsOf(store().visitsLeftBetween(last, last)), (QList<qint64>{ids[3], ids[4]}));
    QCOMPARE(idsOf(store().visitsLeftBetween(last, first)), QList<qint64>{});

    const auto scanned = [this](const QDate& a, const QDate& b, std::optional<PostType> post) {
        QVector<Visit> seen;
        store().forEachVisitLeftBetween(a, b, post, [&seen](const Visit& v) { seen << v; });
        return seen;
    };
    QCOMPARE(idsOf(scanned(first, last, std::nullopt)), idsOf(store().visitsLeftBetween(first, last)));
    QCOMPARE(idsOf(scanned(first, last, OperatorPost)),
             idsOf(store().visitsLeftBetween(first, last, OperatorPost)));
    QCOMPARE(idsOf(scanned(first, last, SelfServicePost)),
             idsOf(store().visitsLeftBetween(first, last, SelfServicePost)));
    for (const Visit& v : scanned(first, last, std::nullopt)) {
        QCOMPARE(v.price, std::optional<QString>(QStringLiteral("30")));
        QCOMPARE(v.timeOut, QTime(12, 30, 0));
    }
}

void StoreTest::aLongPeriodReadInTwoPartsIsTheWholePeriod() {
    // Keys far apart, as a year of visits has them: a long period parts at the table's middle key,
    // and its two parts, joined, are the list read whole: every visit once, in key order.
    const QDate first(2026, 1, 1);
    const QDate last(2026, 12, 31);
    struct Row {
        qint64 id;
        const char* out;
        int post;
        const char* price;
    };
    const Row rows[] = {{1, "2026-01-01", 0, "10"},       {20000, "2026-03-01", 1, "12,5"},
                        {60000, "2026-06-30", 0, "10"},   {60001, "2026-07-01", 1, "7"},
                        {99999, "2026-12-31", 0, "12,5"}, {120000, "2027-01-05", 0, "10"}};
    for (const Row& r : rows) {
        test::rawSqlOn(store(),
                       QStringLiteral("insert into tqueue (_id,fdate_in,ftime_in,fdate_out,ftime_out,"
                                      "fphonenumber,fposttype,ftarif,fcena) values "
                                      "(%1,'%2','10:00:00','%2','10:25:00','8916%1',%3,1,'%4')")
                           .arg(r.id)
                           .arg(QString::fromLatin1(r.out))
                           .arg(r.post)
                           .arg(QString::fromUtf8(r.price)));
    }
    const VisitRows whole = store().visitRowsLeftBetween(first, last, std::nullopt);
    QCOMPARE(whole.size(), 5);
    // Keys from 1 to 120000: two parts at the middle key; three at keys a third of the way apart.
    QCOMPARE(store().keyPartsOfPeriod(first, last, 2), std::vector<qint64>({60000}));
    const std::vector<qint64> bounds = store().keyPartsOfPeriod(first, last, 3);
    QCOMPARE(bounds, std::vector<qint64>({40000, 80000}));
    VisitRows joined;
    const std::vector<KeyRange> parts = {
        {std::nullopt, bounds[0]}, {bounds[0], bounds[1]}, {bounds[1], std::nullopt}};
    for (const KeyRange& keys : parts)
        joined.append(store().visitRowsLeftBetween(first, last, std::nullopt, keys));
    QCOMPARE(joined.size(), whole.size());
    for (qsizetype i = 0; i < whole.size(); ++i)
        QCOMPARE(describe(joined.at(i)), describe(whole.at(i)));

    // A month of that table is found by the exit-date index in one read; so is a table of few keys.
    QVERIFY(store().keyPartsOfPeriod(QDate(2026, 3, 1), QDate(2026, 3, 31), 2).empty());
    test::rawSqlOn(store(), QStringLiteral("delete from tqueue where _id < 20000 or _id > 60001"));
    QVERIFY(store().keyPartsOfPeriod(first, last, 2).empty());
}

void StoreTest::aReadStoppedHalfwayLeavesTheStoreFit() {
    // A report whose disk fills up stops taking the rows while the engine is still sending them:
    // the rest is dropped, and the next read and write on the same store work as ever.
    test::rawSqlOn(store(), QStringLiteral("insert into tqueue (fdate_in,ftime_in,fdate_out,ftime_out,"
                                           "fphonenumber,fposttype,ftarif,fcena) "
                                           "with recursive n(i) as (select 1 union all select i + 1 from n "
                                           "where i < 20000) select '2026-03-14','10:00:00','2026-03-14',"
                                           "'10:25:00','89160000000',0,1,'10' from n"));
    struct Full : std::runtime_error {
        Full() : std::runtime_error("disk full") {}
    };
    int batches = 0;
    QVERIFY_THROWS_EXCEPTION(Full, store().visitBatchesLeftBetween(kDay, kDay, 100, [&](VisitBatch&) {
        if (++batches == 2)
            throw Full();
    }));
    QCOMPARE(batches, 2);
    QCOMPARE(store().visitRowsLeftBetween(kDay, kDay, std::nullopt).size(), 20000);
    store().enterVisit(kDay, QTime(11, 0, 0), QStringLiteral("89160000001"), SelfServicePost, 1);
    QCOMPARE(store().openVisits(kDay).size(), 1);
}

void StoreTest::errorsCarryTheEngineMessage() {
    Store bare;
    test::openEmpty(bare, dir_->filePath(QStringLiteral("bare.db")));
    const QString noSuchTable =
        bare.server() ? QStringLiteral("does not exist") : QStringLiteral("no such table");

    QVERIFY(messageOf([&] { bare.tariffs(); }).contains(noSuchTable));
    QVERIFY(messageOf([&] { bare.latestEntryPicture(); }).contains(noSuchTable));
    QVERIFY(
        messageOf([&] { bare.addTariff(QStringLiteral("a"), QStringLiteral("1")); }).contains(noSuchTable));
    QVERIFY(messageOf([&] { bare.openVisits(kDay); }).contains(noSuchTable));
    QVERIFY(messageOf([&] {
                bare.forEachVisitLeftBetween(kDay, kDay, std::nullopt, [](const Visit&) {});
            }).contains(noSuchTable));

    // A failed statement leaves the connection usable.
    bare.createSchema();
    QCOMPARE(bare.addTariff(QStringLiteral("a"), QStringLiteral("1")), qint64(1));
}

void StoreTest::openingInMissingDirectoryThrows() {
    if (test::testServer())
        QSKIP("a file of its own");
    Store s;
    QVERIFY_THROWS_EXCEPTION(DbError, s.open(dir_->filePath(QStringLiteral("missing/lavena.db"))));
    QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("missing"))));
}

void StoreTest::twoStoresOnOneFileWaitForEachOther() {
    Store other;
    test::openSame(other, store());
    const qint64 id = store().addTariff(QStringLiteral("Мойка"), QStringLiteral("10"));
    QCOMPARE(other.tariff(id)->description, QStringLiteral("Мойка"));
    if (store().server())
        return;  // a server takes its clients' statements in turn on its own

    // Each connection to the file waits for the other's lock instead of failing at once.
    int connections = 0;
    for (const QString& name : QSqlDatabase::connectionNames()) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.databaseName() != dbPath())
            continue;
        ++connections;
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("pragma busy_timeout")) && q.next(), qPrintable(name));
        QCOMPARE(q.value(0).toInt(), Store::kBusyTimeoutMs);
    }
    QCOMPARE(connections, 2);

    // While another connection holds the write lock a store still reads, and writes once it is let go.
    test::RawConnection gate(dbPath());
    gate.exec(QStringLiteral("begin immediate"));
    gate.exec(QStringLiteral("insert into ttarifs (fdescr, fcena) values ('Воск', '5')"));
    QCOMPARE(other.tariffs().size(), 1);
    gate.exec(QStringLiteral("commit"));
    other.addTariff(QStringLiteral("Аэро"), QStringLiteral("7"));
    QCOMPARE(store().tariffs().size(), 3);
}

void StoreTest::visitListsLetGoOfTheLockBeforeTheyAreFormatted() {
    for (int i = 0; i < 3; ++i) {
        const qint64 id =
            store().enterVisit(kDay, QTime(9, i), QStringLiteral("8900000000%1").arg(i), SelfServicePost, 1);
        store().settleVisit(id, kDay, QTime(10, i), QStringLiteral("10"));
    }
    // The other gate writes while a report formats its rows: it must not wait for the report, let
    // alone fail with "database is locked".
    const std::optional<DbServer> server = test::testServer();
    std::unique_ptr<test::RawConnection> gateConnection =
        server ? test::rawServerConnection(*server) : std::make_unique<test::RawConnection>(dbPath());
    test::RawConnection& gate = *gateConnection;
    gate.exec(server ? QStringLiteral("set lock_timeout = 1") : QStringLiteral("pragma busy_timeout=0"));
    int seen = 0;
    QString failure;
    store().forEachVisitLeftBetween(kDay, kDay, std::nullopt, [&](const Visit&) {
        if (seen++ > 0)
            return;
        try {
            gate.exec(server ? QStringLiteral("begin") : QStringLiteral("begin immediate"));
            gate.exec(
                QStringLiteral("insert into tqueue (fdate_in, ftime_in) values ('2026-03-14', '11:00:00')"));
            gate.exec(QStringLiteral("commit"));
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    });
    QCOMPARE(seen, 3);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(store().openVisits(kDay).size(), 1);
}

void StoreTest::earlierTablesAreUpgradedAndNewerOnesRefused() {
    // The tables as every earlier version left them: the three alone, with rows.
    for (const char* sql :
         {"drop table tcharge", "drop table tschema", "drop table tshift", "drop table tpayment",
          "drop table tcashmove", "drop table tbarrier", "drop table tpassage", "drop index tqueue_phone_in",
          "drop index tqueue_phone_out"})
        test::rawSqlOn(store(), QString::fromLatin1(sql));
    const qint64 tariff = store().addTariff(QStringLiteral("Мойка"), QStringLiteral("10"));
    const qint64 id =
        store().enterVisit(kDay, QTime(9, 0, 0), QStringLiteral("89000000001"), SelfServicePost, tariff);
    QVERIFY(store().settleVisit(id, kDay, QTime(9, 30, 0), QStringLiteral("10")));
    Store old;
    test::openSame(old, store());
    QCOMPARE(old.schemaVersion(), 1);
    QVERIFY(!old.keepsCharges());

    QCOMPARE(old.upgradeSchema(), 1);
    QCOMPARE(old.schemaVersion(), Store::kSchemaVersion);
    QVERIFY(old.keepsCharges());
    QCOMPARE(old.upgradeSchema(), Store::kSchemaVersion);  // once only: a second gate finds it done
    // The rows are as they were; the visit settled before has no charge, a new one has.
    QCOMPARE(old.servedVisits(kDay).size(), 1);
    QVERIFY(!old.charge(id).has_value());
    old.addCharge({id + 1, 5, Bonus{BonusKind::Percent, 20}, Money::whole(24)});
    QCOMPARE(old.charge(id + 1)->amount, Money::whole(24));
    QCOMPARE(old.charge(id + 1)->bonus, std::optional(Bonus{BonusKind::Percent, 20}));

    // A database a newer program wrote is refused, and left as it is.
    test::rawSqlOn(store(), QStringLiteral("update tschema set fversion=%1").arg(Store::kSchemaVersion + 1));
    Store newer;
    test::openSame(newer, store());
    const QString refused = messageOf([&] { newer.upgradeSchema(); });
    QVERIFY2(refused.contains(QStringLiteral("более новой версией программы")), qPrintable(refused));
    QCOMPARE(newer.schemaVersion(), Store::kSchemaVersion + 1);
}

void StoreTest::aHeldPhoneCountsWhatTheOtherGateSettles() {
    // An exit's transaction holds the phone, settles and counts. The other exit gate doing the same
    // for the same phone meanwhile waits, and counts the first settlement too: two gates never both
    // see the same count, so a bonus is neither given twice nor lost.
    const QString phone = QStringLiteral("89000000001");
    const qint64 tariff = store().addTariff(QStringLiteral("Мойка"), QStringLiteral("10"));
    const qint64 first = store().enterVisit(kDay, QTime(9, 0, 0), phone, SelfServicePost, tariff);
    const qint64 second = store().enterVisit(kDay, QTime(9, 1, 0), phone, SelfServicePost, tariff);
    QSemaphore otherOpened;
    QSemaphore firstCounted;
    std::atomic<int> secondCount = -1;
    std::atomic<pid_t> otherThread = 0;
    QString secondFailure;
    std::thread otherGate([&]() {
        otherThread = gettid();
        try {
            Store other;
            test::openSame(other, store());
            otherOpened.release();
            firstCounted.acquire();
            other.inTransaction([&]() {
                other.holdPhone(phone);
                other.settleVisit(second, kDay, QTime(9, 30, 0), QStringLiteral("10"));
                secondCount = other.settledVisitsOf(phone, kDay, kDay);
            });
        } catch (const std::exception& e) {
            secondFailure = QString::fromUtf8(e.what());
            otherOpened.release();
        }
    });
    // The other gate stands at its hold: on a server, its lock of the phone not granted; on a file,
    // its transaction's beginning waiting for this one's write lock (nothing else in that thread
    // sleeps once it was let go).
    const std::unique_ptr<test::RawConnection> watch =
        store().server() ? test::rawServerConnection(*store().server()) : nullptr;
    const auto otherWaits = [&] {
        if (watch)
            return watch->value(
                       QStringLiteral("select count(*) from pg_locks where locktype = 'advisory' and "
                                      "not granted and database = (select oid from pg_database "
                                      "where datname = current_database())")) != QStringLiteral("0");
        return asleep(otherThread);
    };
    int firstCount = 0;
    otherOpened.acquire();
    store().inTransaction([&]() {
        store().holdPhone(phone);
        store().settleVisit(first, kDay, QTime(9, 30, 0), QStringLiteral("10"));
        firstCount = store().settledVisitsOf(phone, kDay, kDay);
        firstCounted.release();
        QTRY_VERIFY(otherWaits());
    });
    otherGate.join();
    QVERIFY2(secondFailure.isEmpty(), qPrintable(secondFailure));
    QCOMPARE(firstCount, 1);
    QCOMPARE(secondCount.load(), 2);
}

void StoreTest::chargesAreSummedAndListed() {
    const qint64 tariff = store().addTariff(QStringLiteral("Мойка"), QStringLiteral("10"));
    const QString phone = QStringLiteral("89000000001");
    const auto visit = [&](const QDate& day, PostType post, std::optional<Charge> charge,
                           const QString& who) {
        const qint64 id = store().enterVisit(day, QTime(9, 0, 0), who, post, tariff);
        store().settleVisit(id, day, QTime(9, 20, 0), QStringLiteral("10"));
        if (charge) {
            charge->visitId = id;
            store().addCharge(*charge);
        }
        return id;
    };
    const Bonus tenMinutes{BonusKind::Minutes, 10};
    // Amounts with four decimals sum exactly on both engines.
    const qint64 a =
        visit(kDay, SelfServicePost, Charge{0, 5, std::nullopt, Money::fromUnits(1234567)}, phone);
    const qint64 b = visit(kDay, OperatorPost, Charge{0, 15, tenMinutes, Money::fromUnits(1)}, phone);
    const qint64 c = visit(kDay, SelfServicePost, std::nullopt, QStringLiteral("89000000002"));
    visit(kDay.addDays(1), SelfServicePost, Charge{0, 5, std::nullopt, Money::whole(100)}, phone);
    store().enterVisit(kDay, QTime(10, 0, 0), phone, SelfServicePost, tariff);  // still inside

    const PaidTotal day = store().paidLeftBetween(kDay, kDay);
    QCOMPARE(day.paid, Money::fromUnits(1234568));
    QCOMPARE(day.known, qint64(2));
    QCOMPARE(day.visits, qint64(3));
    QCOMPARE(day.bonuses, qint64(1));
    const PaidTotal self = store().paidLeftBetween(kDay, kDay.addDays(1), SelfServicePost);
    QCOMPARE(self.paid, Money::fromUnits(1234567) + Money::whole(100));
    QCOMPARE(self.visits, qint64(3));
    QCOMPARE(store().paidLeftBetween(kDay.addDays(2), kDay.addDays(9)).visits, qint64(0));
    // The same sums from the list of a period's visits once read, whichever engine sums them; of
    // one post, the charged visit of the other lies between the list's own.
    struct Period {
        QDate first, last;
        std::optional<PostType> post;
    };
    for (const auto& [first, last, post] :
         {Period{kDay, kDay, std::nullopt}, Period{kDay, kDay.addDays(1), std::nullopt},
          Period{kDay, kDay.addDays(1), SelfServicePost},
          Period{kDay.addDays(2), kDay.addDays(9), std::nullopt}}) {
        const PaidTotal ofRows = store().paidOfRows(store().visitRowsLeftBetween(first, last, post));
        const PaidTotal ofPeriod = store().paidLeftBetween(first, last, post);
        QCOMPARE(ofRows.paid, ofPeriod.paid);
        QCOMPARE(ofRows.known, ofPeriod.known);
        QCOMPARE(ofRows.visits, ofPeriod.visits);
        QCOMPARE(ofRows.bonuses, ofPeriod.bonuses);
    }

    const ChargeRows rows = store().charges(a, c);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.find(b)->bonus, std::optional(tenMinutes));
    QCOMPARE(rows.find(b)->freeMinutes, 15);
    QVERIFY(!rows.find(c));

    // The report's read: the visits of the period, each with its charge, in batches that split the
    // period between a visit and its charge's neighbours.
    for (const qsizetype batchRows : {qsizetype(1), qsizetype(2), qsizetype(100)}) {
        VisitRows visits;
        ChargeRows charges;
        int batches = 0;
        store().visitBatchesLeftBetween(kDay, kDay, batchRows, [&](VisitBatch& batch) {
            ++batches;
            for (qsizetype i = 0; i < batch.rows.size(); ++i)
                visits.append(batch.rows.at(i));
            for (qsizetype i = 0; i < batch.charges.size(); ++i)
                charges.append(batch.charges.at(i));
        });
        QCOMPARE(visits.size(), 3);
        QCOMPARE(batches, int((3 + batchRows - 1) / batchRows));
        QCOMPARE(charges.size(), 2);
        QCOMPARE(charges.find(a)->amount, Money::fromUnits(1234567));
        QCOMPARE(charges.find(b)->bonus, std::optional(tenMinutes));
        QVERIFY(!charges.find(c));
    }
    int none = 0;
    store().visitBatchesLeftBetween(kDay.addDays(5), kDay.addDays(9), 100, [&none](VisitBatch&) { ++none; });
    QCOMPARE(none, 0);

    const QVector<CustomerVisit> history = store().visitsOfPhone(phone);
    QCOMPARE(history.size(), 4);  // oldest first, the one inside last
    QCOMPARE(history.at(0).visit.id, a);
    QCOMPARE(history.at(0).charge->amount, Money::fromUnits(1234567));
    QVERIFY(history.at(3).visit.isOpen());
    QVERIFY(!history.at(3).charge);
}

void StoreTest::forgottenNumbersLeaveTheMoneyAndNoTrace() {
    const qint64 tariff = store().addTariff(QStringLiteral("Мойка"), QStringLiteral("10"));
    // Numbers no other row holds by chance, so that their bytes can be looked for in the file.
    const QString old = QStringLiteral("87770001111");
    const QString recent = QStringLiteral("87770002222");
    const QString asked = QStringLiteral("87770003333");
    store().inTransaction([&]() {
        for (int i = 0; i < 300; ++i) {
            for (const auto& [who, day] : {std::pair{old, kDay.addMonths(-7)}, std::pair{recent, kDay},
                                           std::pair{asked, kDay.addMonths(-1)}}) {
                const qint64 id = store().enterVisit(day, QTime(9, 0, 0), who, SelfServicePost, tariff);
                store().settleVisit(id, day, QTime(9, 20, 0), QStringLiteral("10"));
                store().addCharge({id, 5, std::nullopt, Money::whole(150)});
            }
        }
    });
    const qint64 inside = store().enterVisit(kDay, QTime(10, 0, 0), asked, SelfServicePost, tariff);
    const PaidTotal before = store().paidLeftBetween(kDay.addYears(-1), kDay);

    // In batches, until a batch comes back short.
    QCOMPARE(store().forgetPhonesLeftBefore(kDay.addMonths(-6), 250), qint64(250));
    QCOMPARE(store().forgetPhonesLeftBefore(kDay.addMonths(-6), 250), qint64(50));
    QCOMPARE(store().forgetPhonesLeftBefore(kDay.addMonths(-6), 250), qint64(0));
    // At a customer's request: every visit that left; the car inside keeps its number to leave.
    QCOMPARE(store().forgetPhone(asked), qint64(300));
    store().eraseFreedSpace();

    QCOMPARE(store().visitsOfPhone(old).size(), 0);
    QCOMPARE(store().visitsOfPhone(recent).size(), 300);
    QCOMPARE(store().visitsOfPhone(asked).size(), 1);
    QCOMPARE(store().openVisitOf(asked, kDay)->id, inside);
    const PaidTotal after = store().paidLeftBetween(kDay.addYears(-1), kDay);
    QCOMPARE(after.paid, before.paid);
    QCOMPARE(after.known, before.known);
    QCOMPARE(after.visits, before.visits);
    QCOMPARE(store().visitsOfPhone(Store::kForgottenPhone).size(), 600);

    if (store().server())
        return;  // the server's files are the server's; the file of a gate PC is looked at here
    // The file and what lies beside it hold no trace of a forgotten number, not even in free pages,
    // while the program still has it open.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile file(dbPath() + suffix);
        if (!file.exists())
            continue;
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains(old.toLatin1()), qPrintable(suffix));
        if (!suffix.isEmpty())
            continue;
        // The car inside still has its number, as often as each kept visit has: in its row and indexes.
        QVERIFY(bytes.contains(recent.toLatin1()));
        QCOMPARE(bytes.count(asked.toLatin1()), bytes.count(recent.toLatin1()) / 300);
    }
}

void StoreTest::aLockHeldTooLongCostsTheGateSecondsNotForever() {
    const std::optional<DbServer> server = test::testServer();
    if (!server)
        QSKIP("a server's statement timeout");
    const qint64 tariff = store().addTariff(QStringLiteral("Мойка"), QStringLiteral("10"));
    // Another program takes the visits and keeps them.
    const std::unique_ptr<test::RawConnection> other = test::rawServerConnection(*server);
    other->exec(QStringLiteral("begin"));
    other->exec(QStringLiteral("lock table tqueue in access exclusive mode"));
    const QString message = messageOf([&] {
        store().enterVisit(kDay, QTime(9, 0, 0), QStringLiteral("89000000001"), SelfServicePost, tariff);
    });
    QVERIFY2(message.contains(QStringLiteral("не выполнил запрос за отведённое время")), qPrintable(message));
    other->exec(QStringLiteral("rollback"));
    // The connection is whole: the next customer is stored.
    store().enterVisit(kDay, QTime(9, 1, 0), QStringLiteral("89000000002"), SelfServicePost, tariff);
    QCOMPARE(store().openVisits(kDay).size(), 1);
}

void StoreTest::serverThatIsGoneIsReportedInRussianAndReconnected() {
    const std::optional<DbServer> server = test::testServer();
    if (!server)
        QSKIP("a server's connection");
    const QString lost = QStringLiteral("Нет связи с сервером базы данных");

    // Nobody listens at the address: opening fails at once, in Russian, naming the server.
    DbServer nowhere = *server;
    nowhere.port = 1;
    Store s;
    const QString refused = messageOf([&] { s.open(nowhere); });
    QVERIFY2(refused.startsWith(lost), qPrintable(refused));
    QVERIFY2(refused.contains(nowhere.address()), qPrintable(refused));
    QVERIFY2(refused.contains(QStringLiteral("не принимает соединения")), qPrintable(refused));
    QVERIFY(!s.isOpen());

    // A wrong password is named as such, not as a network failure.
    DbServer wrong = *server;
    wrong.password += QStringLiteral("x");
    const QString refusedUser = messageOf([&] { s.open(wrong); });
    QVERIFY2(refusedUser.contains(QStringLiteral("не принял пользователя или пароль")),
             qPrintable(refusedUser));

    // The server ends the session (restarted, the session ended by its administrator): the next
    // statement finds the connection gone before it is sent and goes out on a new one, prepared
    // statements included: the first customer after a restart is served.
    const qint64 tariff = store().addTariff(QStringLiteral("Мойка"), QStringLiteral("10"));
    QVERIFY(store().tariff(tariff).has_value());
    store().enterVisit(kDay, QTime(9, 0, 0), QStringLiteral("89000000001"), SelfServicePost, tariff);
    const auto endSessions = [&] {
        // Waits until the sessions have ended, as after a restart.
        test::rawServerConnection(*server)->exec(QStringLiteral(
            "select pg_terminate_backend(pid, 5000) from pg_stat_activity where pid <> pg_backend_pid() and "
            "datname = current_database()"));
    };
    endSessions();
    const qint64 id =
        store().enterVisit(kDay, QTime(9, 2, 0), QStringLiteral("89000000003"), SelfServicePost, tariff);
    QCOMPARE(store().tariff(tariff)->price, QStringLiteral("10"));
    endSessions();
    QVERIFY(store().settleVisit(id, kDay, QTime(9, 30, 0), QStringLiteral("10")));
    QStringList phones;
    for (const Visit& v : store().openVisits(kDay))
        phones << v.phone;
    for (const Visit& v : store().servedVisits(kDay))
        phones << v.phone;
    QCOMPARE(phones, (QStringList{QStringLiteral("89000000001"), QStringLiteral("89000000003")}));
}

void StoreTest::bothExitGatesSettleOneVisitOnce() {
    // Each gate looked the visit up and settles it at the same moment, on connections of their own:
    // exactly one of them wins, whatever the engine.
    const int visits = 200;
    QList<qint64> ids;
    for (int i = 0; i < visits; ++i)
        ids << store().enterVisit(kDay, QTime(9, 0, 0), QStringLiteral("8%1").arg(9000000000LL + i),
                                  SelfServicePost, 1);
    std::atomic<int> wins{0};
    QString failure;
    const auto gate = [&](const QString& price) {
        return QThread::create([&, price]() {
            try {
                Store s;
                test::openSame(s, store());
                for (const qint64 id : ids)
                    wins += s.settleVisit(id, kDay, QTime(10, 0, 0), price) ? 1 : 0;
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
        });
    };
    std::unique_ptr<QThread> a(gate(QStringLiteral("1")));
    std::unique_ptr<QThread> b(gate(QStringLiteral("2")));
    a->start();
    b->start();
    QVERIFY(a->wait(60000));
    QVERIFY(b->wait(60000));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(wins.load(), visits);
    QCOMPARE(store().servedVisits(kDay).size(), visits);
    QVERIFY(store().openVisits(kDay).isEmpty());
}

void StoreTest::othersVersionMovesForAnotherConnectionOnly() {
    // The work tab keeps the day's lists while only its own store changes them.
    const std::optional<qint64> start = store().othersVersion(kDay);
    QVERIFY(start.has_value());
    const qint64 own =
        store().enterVisit(kDay, QTime(9, 0), QStringLiteral("89160000001"), SelfServicePost, 1);
    QVERIFY(store().settleVisit(own, kDay, QTime(9, 30), QStringLiteral("10")));
    store().enterVisit(kDay, QTime(9, 40), QStringLiteral("89160000002"), OperatorPost, 2);
    QCOMPARE(store().othersVersion(kDay), start);

    Store other;
    test::openSame(other, store());
    const qint64 theirs =
        other.enterVisit(kDay, QTime(10, 0), QStringLiteral("89160000003"), SelfServicePost, 1);
    const std::optional<qint64> afterEntry = store().othersVersion(kDay);
    QVERIFY(afterEntry != start);
    QVERIFY(other.settleVisit(theirs, kDay, QTime(10, 5), QStringLiteral("10")));
    const std::optional<qint64> afterExit = store().othersVersion(kDay);
    QVERIFY(afterExit != afterEntry);
    QVERIFY(afterExit != start);
    // Settling a visit of the day before on this day moves it too.
    const qint64 yesterdays =
        other.enterVisit(kDay.addDays(-1), QTime(23, 0), QStringLiteral("89160000004"), SelfServicePost, 1);
    const std::optional<qint64> beforeLateExit = store().othersVersion(kDay);
    QVERIFY(other.settleVisit(yesterdays, kDay, QTime(0, 10), QStringLiteral("10")));
    QVERIFY(store().othersVersion(kDay) != beforeLateExit);
}

QTEST_GUILESS_MAIN(StoreTest)
#include "test_store.moc"
