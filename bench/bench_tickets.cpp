// Time per ticket at the print button, entry and exit, printing to PDF and with printing switched
// off, with many visits already stored today; an exit also through the gate alone, without the
// terminal's screen. Each ticket is set beside the bare write it stands on,
// through libsqlite3 with the same journal settings on a twin of the database in the same folder;
// the two alternate, so that both meet the disk in the same moods.
//   bench_tickets [visits today=5000] [tickets=50] [off: only with printing switched off]
//   (small, as a check of its answers: 500 5)
// Every answer is checked: each ticket's visit stored and settled with its charge (by SQL of the
// benchmark's own), each printed ticket's PDF written, and on the twin each bare statement's row
// found and changed. A wrong answer exits 1 with "WRONG ANSWER: ..." on standard error. Beside the
// clock, each side's processor time (this process's: the program's threads or libsqlite3's).

#include <sqlite3.h>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "answers.h"
#include "gate/gate.h"
#include "gui/terminal/gateterminal.h"
#include "gui/widgets/spinfield.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/rawsql.h"
#include "timings.h"

using namespace lavena;
using lavena::test::child;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int tickets = argc > 2 ? std::atoi(argv[2]) : 50;
    const bool onlyOff = argc > 3 && std::strcmp(argv[3], "off") == 0;

    test::Installation inst;
    const QString twinPath = inst.file(QStringLiteral("twin.db"));
    for (const QString& path : {inst.dbPath(), twinPath}) {
        Store store;
        store.open(path);
        if (path == twinPath)
            store.createSchema();
        store.inTransaction([&] {
            for (int i = 0; i < visits; ++i) {
                const QTime in = QTime(6, 0).addSecs(i * 5);
                const qint64 id = store.enterVisit(
                    inst.clock.today(), in, QStringLiteral("8%1").arg(8000000000LL + i), SelfServicePost, 1);
                if (i % 2 == 0)
                    store.settleVisit(id, inst.clock.today(), in.addSecs(1500), QStringLiteral("10"));
            }
        });
    }
    auto program = inst.start();
    OperatorConsole& c = *program->console();
    GateTerminal& t = *program->terminal();
    t.workArea = []() { return QRect(0, 0, 1024, 768); };
    child<QCheckBox>(&c, "cb_print")->setChecked(true);
    child<SpinField>(&c, "se_posts")->setValue(visits + 2 * tickets + 1);

    // The bare writes: one INSERT, one UPDATE, each its own transaction, as the program's own.
    sqlite3* twin = nullptr;
    // Used by this thread alone, as the program's connection: without SQLite's mutex on every call.
    sqlite3_open_v2(twinPath.toUtf8().constData(), &twin, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_busy_timeout(twin, Store::kBusyTimeoutMs);
    sqlite3_exec(twin, "pragma synchronous=full", nullptr, nullptr, nullptr);
    // The program's own pragmas: a forgotten number is zeroed on its page there too.
    sqlite3_exec(twin, "pragma secure_delete=on", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(twin,
                       "insert into tqueue (fdate_in,ftime_in,fphonenumber,fposttype,ftarif) values "
                       "(?,'23:00:00',?,0,1)",
                       -1, &insert, nullptr);
    const QByteArray today = inst.clock.today().toString(Qt::ISODate).toUtf8();
    sqlite3_bind_text(insert, 1, today.constData(), int(today.size()), SQLITE_STATIC);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(twin,
                       "update tqueue set fcena='10', ftime_out='23:10:00', fdate_out=? where _id=? and "
                       "ftime_out is null",
                       -1, &update, nullptr);
    sqlite3_bind_text(update, 1, today.constData(), int(today.size()), SQLITE_STATIC);
    // An exit first finds the phone's visit: the same select the program runs.
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(
        twin,
        "select _id, fdate_in, ftime_in, fdate_out, ftime_out, fphonenumber, fposttype, ftarif, "
        "fcena from tqueue where fdate_in=? and fphonenumber=? and ftime_out is null order by _id "
        "desc limit 1",
        -1, &find, nullptr);
    sqlite3_bind_text(find, 1, today.constData(), int(today.size()), SQLITE_STATIC);
    // What an exit stores beside its settlement, in the same transaction.
    sqlite3_stmt* charge = nullptr;
    sqlite3_prepare_v2(
        twin, "insert into tcharge (visit_id,free_min,bonus_kind,bonus,amount) values (?,5,null,null,'150')",
        -1, &charge, nullptr);
    sqlite3_stmt* begin = nullptr;
    sqlite3_prepare_v2(twin, "begin", -1, &begin, nullptr);
    sqlite3_stmt* commit = nullptr;
    sqlite3_prepare_v2(twin, "commit", -1, &commit, nullptr);
    // A bare statement that writes: it must have written, one row where it changes one.
    const auto step = [twin](sqlite3_stmt* statement) {
        const int done = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (done != SQLITE_DONE)
            bench::wrong(QStringLiteral("bare statement: ") + QString::fromUtf8(sqlite3_errmsg(twin)));
    };
    const auto updateOne = [&] {
        step(update);
        if (sqlite3_changes(twin) != 1)
            bench::wrong(QStringLiteral("bare UPDATE changed %1 rows").arg(sqlite3_changes(twin)));
    };
    // The phone's open visit found as the program finds it, then settled; returns its key.
    const auto findAndSettle = [&] {
        qint64 id = 0;
        if (sqlite3_step(find) == SQLITE_ROW)
            id = sqlite3_column_int64(find, 0);
        sqlite3_reset(find);
        if (id == 0)
            bench::wrong(QStringLiteral("bare SELECT by phone found no open visit"));
        sqlite3_bind_int64(update, 2, id);
        updateOne();
        return id;
    };
    std::vector<qint64> twinIds;
    const auto twinPhone = [](int i) { return QByteArray::number(89990000000LL + i); };

    // What a customer does before the print button, untimed, before either write alike.
    const auto prepare = [&](bool exit, int i) {
        exit ? child<QPushButton>(&c, "SCButton7")->click() : child<QPushButton>(&c, "SCButton6")->click();
        child<QPushButton>(&t, "SCButton5")->click();
        child<QLineEdit>(&t, "Edit1")->setText(QStringLiteral("8%1").arg(9000000000LL + i));
    };
    const auto finish = [&] {
        t.idleAfterTicket();
        inst.clock.advance(5);
    };
    // The clock of one ticket or bare write, and its processor time added to its side's.
    struct Side {
        std::vector<double> ms;
        double cpu = 0;
    };
    const auto timed = [&](Side& side, bool exit, int i, const auto& work) {
        prepare(exit, i);
        QElapsedTimer timer;
        const double cpuBefore = bench::usageSeconds(RUSAGE_SELF);
        timer.start();
        work();
        side.ms.push_back(timer.nsecsElapsed() / 1e6);
        side.cpu += bench::usageSeconds(RUSAGE_SELF) - cpuBefore;
        finish();
    };
    // Rows of the program's database, by SQL of the benchmark's own.
    const auto countOf = [&](const QString& sql) {
        return test::RawConnection(inst.dbPath()).value(sql).toLongLong();
    };
    const auto twinCount = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(twin, sql, -1, &st, nullptr);
        const qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    };
    // Visits of a run of phones "8" + (from + 0 .. count - 1), of today, settled with their charge.
    const auto settledWithCharge = [&](qint64 from, int count) {
        return countOf(
            QStringLiteral("select count(*) from tqueue q join tcharge c on c.visit_id=q._id where "
                           "q.fdate_out is not null and q.fphonenumber between '8%1' and '8%2'")
                .arg(from)
                .arg(from + count - 1));
    };
    qint64 twinSettled = 0, twinCharges = 0;
    int next = 0;
    const auto round = [&](bool printing, const char* how) {
        child<QCheckBox>(&c, "cb_print")->setChecked(printing);
        Side entry, exit, gateExit, inserts, updates, findUpdates, settlements;
        const int first = next;
        const qsizetype pdfsBefore = inst.printer.written().size();
        for (int i = 0; i < tickets; ++i) {
            timed(entry, false, first + i, [&] { child<QPushButton>(&t, "SCButton12")->click(); });
            const QByteArray phone = twinPhone(first + i);
            sqlite3_bind_text(insert, 2, phone.constData(), int(phone.size()), SQLITE_STATIC);
            timed(inserts, false, first + i, [&] { step(insert); });
            twinIds.push_back(sqlite3_last_insert_rowid(twin));
        }
        // Visits that leave through the gate alone, without the terminal's screen.
        const auto gatePhone = [&](int i) { return QStringLiteral("8%1").arg(9100000000LL + first + i); };
        for (int i = 0; i < tickets; ++i) {
            if (!program->gate()->enter(gatePhone(i), SelfServicePost).stored)
                bench::wrong(QStringLiteral("the gate did not store the entry of ") + gatePhone(i));
        }
        // Open visits on the twin for the exits that find theirs by phone first, as the program's do.
        const auto findPhone = [&](int i) { return twinPhone(1000000 + first + i); };
        const auto settlePhone = [&](int i) { return twinPhone(2000000 + first + i); };
        for (int i = 0; i < tickets; ++i) {
            for (const QByteArray& phone : {findPhone(i), settlePhone(i)}) {
                sqlite3_bind_text(insert, 2, phone.constData(), int(phone.size()), SQLITE_TRANSIENT);
                step(insert);
            }
        }
        // Exit ticket, bare UPDATE, bare SELECT + UPDATE and the bare settlement with its charge take
        // turns.
        for (int i = 0; i < tickets; ++i) {
            timed(exit, true, first + i, [&] { child<QPushButton>(&t, "SCButton12")->click(); });
            Departure::Outcome outcome = Departure::NotFound;
            timed(gateExit, true, first + i, [&] { outcome = program->gate()->leave(gatePhone(i)).outcome; });
            if (outcome != Departure::Settled)
                bench::wrong(QStringLiteral("the gate did not settle the exit of %1 (outcome %2)")
                                 .arg(gatePhone(i))
                                 .arg(int(outcome)));
            timed(updates, true, first + i, [&] {
                sqlite3_bind_int64(update, 2, twinIds[std::size_t(first + i)]);
                updateOne();
            });
            const QByteArray phone = findPhone(i);
            sqlite3_bind_text(find, 2, phone.constData(), int(phone.size()), SQLITE_STATIC);
            timed(findUpdates, true, first + i, [&] { findAndSettle(); });
            const QByteArray settling = settlePhone(i);
            sqlite3_bind_text(find, 2, settling.constData(), int(settling.size()), SQLITE_STATIC);
            timed(settlements, true, first + i, [&] {
                step(begin);
                sqlite3_bind_int64(charge, 1, findAndSettle());
                step(charge);
                step(commit);
            });
        }
        next += tickets;
        // What each side left: the program's tickets settled with their charges, its PDFs (an entry
        // and an exit ticket each through the terminal and through the gate alone), the
        // twin's rows settled by the three bare exits and the charges of the last.
        bench::expectCount(
            QStringLiteral("terminal tickets settled with their charge (%1)").arg(QLatin1String(how)),
            settledWithCharge(9000000000LL + first, tickets), tickets);
        bench::expectCount(
            QStringLiteral("gate exits settled with their charge (%1)").arg(QLatin1String(how)),
            settledWithCharge(9100000000LL + first, tickets), tickets);
        const QStringList pdfs = inst.printer.written().mid(pdfsBefore);
        bench::expectCount(QStringLiteral("tickets printed to PDF (%1)").arg(QLatin1String(how)), pdfs.size(),
                           printing ? 4 * tickets : 0);
        for (const QString& pdf : pdfs) {
            if (QFileInfo(pdf).size() == 0)
                bench::wrong(QStringLiteral("an empty ticket: ") + pdf);
        }
        twinSettled += 3 * tickets;
        twinCharges += tickets;
        bench::expectCount(QStringLiteral("twin rows settled by the bare statements"),
                           twinCount("select count(*) from tqueue where ftime_out='23:10:00'"), twinSettled);
        bench::expectCount(QStringLiteral("twin charges of the bare settlements"),
                           twinCount("select count(*) from tcharge"), twinCharges);
        const auto side = [](const char* what, const Side& s) {
            report(what, s.ms);
            std::printf("    processor %.3f s\n", s.cpu);
        };
        std::printf("with %d visits stored today, %s:\n", visits, how);
        side("  entry ticket", entry);
        side("  bare INSERT ", inserts);
        std::printf("  entry/INSERT %.2f\n", median(entry.ms) / median(inserts.ms));
        side("  exit ticket ", exit);
        side("  the gate's work of an exit ticket, without the screen", gateExit);
        side("  bare UPDATE ", updates);
        std::printf("  exit/UPDATE %.2f\n", median(exit.ms) / median(updates.ms));
        side("  bare SELECT by phone + UPDATE", findUpdates);
        std::printf("  exit/(SELECT+UPDATE) %.2f\n", median(exit.ms) / median(findUpdates.ms));
        side("  bare BEGIN, SELECT by phone, UPDATE, INSERT charge, COMMIT", settlements);
        std::printf("  exit/(settlement with its charge) %.2f\n", median(exit.ms) / median(settlements.ms));
        std::printf("  gate's exit/(SELECT+UPDATE) %.2f\n", median(gateExit.ms) / median(findUpdates.ms));
        std::printf("  gate's exit/(settlement with its charge) %.2f\n",
                    median(gateExit.ms) / median(settlements.ms));
        std::fflush(stdout);
    };
    if (!onlyOff)
        round(true, "printing to PDF");
    round(false, "printing switched off");

    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_finalize(find);
    sqlite3_finalize(charge);
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    sqlite3_close(twin);
    if (!inst.dialogs.errors.isEmpty())
        bench::wrong(QStringLiteral("the program showed: ") +
                     inst.dialogs.errors.join(QStringLiteral(" | ")));
    std::printf("answers checked: every ticket settled with its charge, every PDF, every bare row\n");
    return 0;
}
