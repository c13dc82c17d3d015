// The cash desk: a payment recorded, and the list of exit tickets that wait for payment.
//   bench_cashdesk [exits today=2000] [payments=200]
//   bash tests/store/pg_server.sh build/bench/bench_cashdesk [exits] [payments]   (on a server)
// 1. The "Касса" list of a day of `exits` exit tickets: the desk's whole read (the open shift, its
//    rows and the waiting tickets) and the waiting tickets' statement alone, by turns with the same
//    SELECT through the engine's own client library (libsqlite3 or libpq), rows read as text.
// 2. A payment as the desk's button records it (the open shift looked up, the ticket checked not
//    paid, its charge read, the row inserted and committed), by turns with a bare INSERT of such a
//    row, committed, through the engine's own client library.
// Every answer is checked: the list's rows and sum on both sides against what this benchmark put
// in, and after the payments the rows each side wrote. A wrong answer exits 1.

#include <sqlite3.h>
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <libpq-fe.h>

#include "answers.h"
#include "cputime.h"
#include "mock/fixedclock.h"
#include "site/cashdesk.h"
#include "site/sitesettings.h"
#include "store/engine.h"
#include "store/schema.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/testdb.h"
#include "timings.h"

using namespace lavena;
using lavena::bench::wrong;

namespace {

const QDate kToday(2026, 12, 12);

// What exit ticket i charged: every tenth one nothing, the others a price with kopecks.
Money amountOf(int i) {
    if (i % 10 == 0)
        return Money();
    return Money::fromUnits((100 + i % 37) * Money::kScale + (i % 4) * 2500);
}

// The engine's own client: the same statements without the program around them.
class BareClient {
public:
    virtual ~BareClient() = default;
    // The waiting tickets' rows: how many, and their amounts summed.
    virtual std::pair<qint64, Money> waiting(const QByteArray& day) = 0;
    virtual void insertPayment(qint64 visit, const QByteArray& amount, qint64 shift) = 0;
};

const char* const kWaitingSql =
    "select q._id, q.fdate_out, q.ftime_out, q.fposttype, q.fphonenumber, c.amount "
    "from tqueue q join tcharge c on c.visit_id=q._id "
    "where q.fdate_out between $1 and $2 and not exists (select 1 from tpayment p where "
    "p.visit_id=q._id and p.cancels is null and not exists "
    "(select 1 from tpayment x where x.cancels=p._id)) "
    "order by q.fdate_out desc, q.ftime_out desc, q._id desc";
const char* const kInsertSql =
    "insert into tpayment (visit_id, paid_at, amount, method, shift_id) values ($1, $2, $3, 'card', $4)";

class BareSqlite final : public BareClient {
public:
    explicit BareSqlite(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db_, 5000);
        sqlite3_exec(db_, "pragma synchronous=FULL", nullptr, nullptr, nullptr);  // as the program's
        sqlite3_prepare_v3(db_, kWaitingSql, -1, SQLITE_PREPARE_PERSISTENT, &waiting_, nullptr);
        sqlite3_prepare_v3(db_, kInsertSql, -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr);
    }
    ~BareSqlite() override {
        sqlite3_finalize(waiting_);
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    std::pair<qint64, Money> waiting(const QByteArray& day) override {
        sqlite3_reset(waiting_);
        sqlite3_bind_text(waiting_, 1, day.constData(), int(day.size()), SQLITE_STATIC);
        sqlite3_bind_text(waiting_, 2, day.constData(), int(day.size()), SQLITE_STATIC);
        std::pair<qint64, Money> out;
        while (sqlite3_step(waiting_) == SQLITE_ROW) {
            qint64 sink = sqlite3_column_int64(waiting_, 0) + sqlite3_column_int(waiting_, 3);
            for (const int c : {1, 2, 4})
                sink += sqlite3_column_bytes(waiting_, c) + (sqlite3_column_text(waiting_, c) ? 1 : 0);
            const Money amount =
                storedAmount(QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(waiting_, 5)),
                                            sqlite3_column_bytes(waiting_, 5)));
            if (amount > Money() && sink > 0) {
                ++out.first;
                out.second += amount;
            }
        }
        return out;
    }
    void insertPayment(qint64 visit, const QByteArray& amount, qint64 shift) override {
        const QByteArray at = "2026-12-12T12:00:00";
        sqlite3_reset(insert_);
        sqlite3_bind_int64(insert_, 1, visit);
        sqlite3_bind_text(insert_, 2, at.constData(), int(at.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 3, amount.constData(), int(amount.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert_, 4, shift);
        if (sqlite3_step(insert_) != SQLITE_DONE)
            wrong(QStringLiteral("bare insert: ") + QString::fromUtf8(sqlite3_errmsg(db_)));
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* waiting_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

class BarePg final : public BareClient {
public:
    explicit BarePg(const DbServer& s) {
        const QByteArray port = QByteArray::number(s.port), host = s.host.toUtf8(), name = s.name.toUtf8(),
                         user = s.user.toUtf8(), password = s.password.toUtf8();
        const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
        const char* values[] = {host.constData(), port.constData(),     name.constData(),
                                user.constData(), password.constData(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 0);
        if (PQstatus(conn_) != CONNECTION_OK)
            wrong(QStringLiteral("bare client: ") + QString::fromUtf8(PQerrorMessage(conn_)));
        PQclear(PQprepare(conn_, "waiting", kWaitingSql, 0, nullptr));
        PQclear(PQprepare(conn_, "insert", kInsertSql, 0, nullptr));
    }
    ~BarePg() override { PQfinish(conn_); }
    std::pair<qint64, Money> waiting(const QByteArray& day) override {
        const char* values[] = {day.constData(), day.constData()};
        PGresult* r = PQexecPrepared(conn_, "waiting", 2, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            wrong(QStringLiteral("bare select: ") + QString::fromUtf8(PQerrorMessage(conn_)));
        std::pair<qint64, Money> out;
        for (int i = 0; i < PQntuples(r); ++i) {
            const Money amount = storedAmount(QByteArrayView(PQgetvalue(r, i, 5), PQgetlength(r, i, 5)));
            if (amount > Money() && PQgetlength(r, i, 1) > 0) {
                ++out.first;
                out.second += amount;
            }
        }
        PQclear(r);
        return out;
    }
    void insertPayment(qint64 visit, const QByteArray& amount, qint64 shift) override {
        const QByteArray v = QByteArray::number(visit), s = QByteArray::number(shift);
        const char* values[] = {v.constData(), "2026-12-12T12:00:00", amount.constData(), s.constData()};
        PGresult* r = PQexecPrepared(conn_, "insert", 4, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            wrong(QStringLiteral("bare insert: ") + QString::fromUtf8(PQerrorMessage(conn_)));
        PQclear(r);
    }

private:
    PGconn* conn_ = nullptr;
};

// Clock and processor times of one side, run by turns with the other.
struct Side {
    std::vector<double> ms;
    double cpu = 0;
    void time(const std::function<void()>& work) {
        QElapsedTimer t;
        const double cpuBefore = bench::threadSeconds();
        t.start();
        work();
        ms.push_back(t.nsecsElapsed() / 1e6);
        cpu += bench::threadSeconds() - cpuBefore;
    }
};

void compare(const char* what, Side& ours, Side& bare, double serverOurs, double serverBare) {
    report(what, ours.ms);
    report("  bare", bare.ms);
    std::printf("  ratio of medians %.2f; processor: program %.3f s, bare %.3f s",
                median(ours.ms) / median(bare.ms), ours.cpu, bare.cpu);
    if (serverOurs > 0 || serverBare > 0)
        std::printf("; server %.3f s beside the program, %.3f s beside the bare client", serverOurs,
                    serverBare);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int exits = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int payments = argc > 2 ? std::atoi(argv[2]) : 200;
    if (exits < 5 * payments || payments < 1) {
        std::fprintf(stderr, "exits must be at least five times the payments\n");
        return 2;
    }

    test::Installation inst;
    FixedClock clock(QDateTime(kToday, QTime(12, 0, 0)));
    Store store;
    test::openEmpty(store, inst.dbPath());  // the installation's own file, or the server's empty database
    if (store.schemaVersion() == 0)
        createSchema(store);
    // The day as the gates leave it: every exit with its charge, a ticket of zero paid by itself.
    QVector<qint64> visits;  // the tickets that wait, and what the benchmark charged each
    QVector<Money> waitingAmounts;
    qint64 expectedWaiting = 0;
    Money expectedSum;
    store.inTransaction([&] {
        for (int i = 0; i < exits; ++i) {
            const QTime in = QTime(6, 0).addSecs(i * 20);
            const qint64 id =
                store.enterVisit(kToday, in, QStringLiteral("8%1").arg(9000000000LL + i), SelfServicePost, 1);
            store.settleVisit(id, kToday, in.addSecs(900), QStringLiteral("10"));
            store.addCharge({id, 5, std::nullopt, amountOf(i)});
            if (amountOf(i) == Money()) {
                store.addFreeExitPayment(id, QDateTime(kToday, in.addSecs(900)));
            } else {
                visits.append(id);
                waitingAmounts.append(amountOf(i));
                ++expectedWaiting;
                expectedSum += amountOf(i);
            }
        }
    });
    SiteSettings settings(inst.dir());
    CashDesk desk(store, clock, settings, nullptr);
    const Shift shift = desk.openShift(QStringLiteral("Анна"), QStringLiteral("1000"));
    std::unique_ptr<BareClient> bare;
    if (store.server())
        bare = std::make_unique<BarePg>(*store.server());
    else
        bare = std::make_unique<BareSqlite>(store.path());
    const QString cluster = bench::testClusterData();
    const QByteArray day = kToday.toString(Qt::ISODate).toUtf8();
    std::printf("cash desk on %s, %d exit tickets today (%lld wait for payment)\n",
                store.server() ? "a database server" : "a database file", exits, qint64(expectedWaiting));

    // 1. The list, by turns.
    {
        Side whole, alone, baseline;
        double serverOurs = 0, serverBare = 0;
        for (int run = 0; run < 31; ++run) {
            DeskState state;
            whole.time([&] { state = desk.read(); });
            double before = bench::clusterSeconds(cluster);
            QVector<UnpaidExit> rows;
            alone.time([&] { rows = store.unpaidExits(kToday, kToday); });
            serverOurs += bench::clusterSeconds(cluster) - before;
            before = bench::clusterSeconds(cluster);
            std::pair<qint64, Money> bareAnswer;
            baseline.time([&] { bareAnswer = bare->waiting(day); });
            serverBare += bench::clusterSeconds(cluster) - before;
            Money sum;
            for (const UnpaidExit& u : std::as_const(rows))
                sum += u.amount;
            if (state.unpaid.size() != expectedWaiting || rows.size() != expectedWaiting ||
                sum != expectedSum || bareAnswer.first != expectedWaiting ||
                bareAnswer.second != expectedSum) {
                wrong(QStringLiteral(
                          "waiting tickets: desk %1, store %2 (sum %3), bare %4 (sum %5); put in %6 (sum %7)")
                          .arg(state.unpaid.size())
                          .arg(rows.size())
                          .arg(sum.toText(QLocale::c()))
                          .arg(bareAnswer.first)
                          .arg(bareAnswer.second.toText(QLocale::c()))
                          .arg(expectedWaiting)
                          .arg(expectedSum.toText(QLocale::c())));
            }
        }
        compare("the desk's whole read (shift, its rows, the waiting tickets)", whole, baseline, 0, 0);
        compare("the waiting tickets alone", alone, baseline, serverOurs, serverBare);
    }

    // 2. Payments, by turns: the desk pays tickets, the bare client writes rows for as many others.
    // On a server, once as the tests' server runs (commits not synced to the disk) and once with
    // its commits synced, as a wash's server runs.
    int nextTicket = 0;
    qint64 rowsEach = 0;
    Money expectedPaid;
    const auto payAndCheck = [&](const char* what) {
        Side ours, baseline;
        double serverOurs = 0, serverBare = 0;
        for (int k = 0; k < payments; ++k) {
            expectedPaid += waitingAmounts[nextTicket];
            const qint64 mine = visits[nextTicket++], theirs = visits[nextTicket++];
            double before = bench::clusterSeconds(cluster);
            ours.time([&] { desk.pay(mine, PayMethod::Cash); });
            serverOurs += bench::clusterSeconds(cluster) - before;
            const QByteArray amount = store.charge(theirs)->amount.toText(QLocale::c()).toUtf8();
            before = bench::clusterSeconds(cluster);
            baseline.time([&] { bare->insertPayment(theirs, amount, shift.id); });
            serverBare += bench::clusterSeconds(cluster) - before;
        }
        rowsEach += payments;
        // What each side wrote, counted by plain SQL of the benchmark's own.
        const QString cash =
            test::rawValueOn(store, QStringLiteral("select count(*) from tpayment where method='cash'"));
        const QString card =
            test::rawValueOn(store, QStringLiteral("select count(*) from tpayment where method='card'"));
        const QString cashSum = test::rawValueOn(
            store, QStringLiteral("select sum(cast(amount as numeric)) from tpayment where method='cash'"));
        const QString twice = test::rawValueOn(
            store, QStringLiteral("select count(*) from (select visit_id from tpayment where method<>'none' "
                                  "group by visit_id having count(*) > 1) t"));
        if (cash != QString::number(rowsEach) || card != QString::number(rowsEach) ||
            twice != QLatin1String("0") || Money::parse(cashSum, QLocale::c()) != expectedPaid) {
            wrong(QStringLiteral(
                      "payments: cash rows %1 (sum %2), card rows %3, tickets paid twice %4; expected %5 "
                      "rows each, cash %6")
                      .arg(cash, cashSum, card, twice)
                      .arg(rowsEach)
                      .arg(expectedPaid.toText(QLocale::c())));
        }
        if (desk.read().unpaid.size() != expectedWaiting - nextTicket)
            wrong(QStringLiteral("tickets still waiting after the payments"));
        compare(what, ours, baseline, serverOurs, serverBare);
    };
    payAndCheck("a payment recorded (button to row committed)");
    if (store.server()) {
        test::rawValueOn(store, QStringLiteral("alter system set fsync = on"));
        test::rawValueOn(store, QStringLiteral("select pg_reload_conf()"));
        payAndCheck("the same, the server's commits synced to its disk");
        test::rawValueOn(store, QStringLiteral("alter system reset fsync"));
        test::rawValueOn(store, QStringLiteral("select pg_reload_conf()"));
    }
    std::printf(
        "answers checked: the waiting tickets and their sum on both sides, the rows each side wrote\n");
    return 0;
}
