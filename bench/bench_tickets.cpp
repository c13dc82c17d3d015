// Time per ticket at the print button, entry and exit, printing to PDF and with printing switched
// off, with many visits already stored today; an exit also through the gate alone, without the
// terminal's screen. Each ticket is set beside the bare write it stands on,
// through libsqlite3 with the same journal settings on a twin of the database in the same folder;
// the two alternate, so that both meet the disk in the same moods.
//   bench_tickets [visits today=5000] [tickets=50] [off: only with printing switched off]

#include <sqlite3.h>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gate/gate.h"
#include "gui/terminal/gateterminal.h"
#include "gui/widgets/spinfield.h"
#include "store/store.h"
#include "support/fixture.h"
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
    sqlite3_open(twinPath.toUtf8().constData(), &twin);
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
    const auto step = [](sqlite3_stmt* statement) {
        sqlite3_step(statement);
        sqlite3_reset(statement);
    };
    // The phone's open visit found as the program finds it, then settled; returns its key.
    const auto findAndSettle = [&] {
        qint64 id = 0;
        if (sqlite3_step(find) == SQLITE_ROW)
            id = sqlite3_column_int64(find, 0);
        sqlite3_reset(find);
        sqlite3_bind_int64(update, 2, id);
        step(update);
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
    const auto timed = [&](bool exit, int i, const auto& work) {
        prepare(exit, i);
        QElapsedTimer timer;
        timer.start();
        work();
        const double ms = timer.nsecsElapsed() / 1e6;
        finish();
        return ms;
    };
    int next = 0;
    const auto round = [&](bool printing, const char* how) {
        child<QCheckBox>(&c, "cb_print")->setChecked(printing);
        std::vector<double> entry, exit, gateExit, inserts, updates, findUpdates, settlements;
        const int first = next;
        for (int i = 0; i < tickets; ++i) {
            entry.push_back(timed(false, first + i, [&] { child<QPushButton>(&t, "SCButton12")->click(); }));
            const QByteArray phone = twinPhone(first + i);
            sqlite3_bind_text(insert, 2, phone.constData(), int(phone.size()), SQLITE_STATIC);
            inserts.push_back(timed(false, first + i, [&] {
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }));
            twinIds.push_back(sqlite3_last_insert_rowid(twin));
        }
        // Visits that leave through the gate alone, without the terminal's screen.
        const auto gatePhone = [&](int i) { return QStringLiteral("8%1").arg(9100000000LL + first + i); };
        for (int i = 0; i < tickets; ++i)
            program->gate()->enter(gatePhone(i), SelfServicePost);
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
            exit.push_back(timed(true, first + i, [&] { child<QPushButton>(&t, "SCButton12")->click(); }));
            gateExit.push_back(timed(true, first + i, [&] { program->gate()->leave(gatePhone(i)); }));
            updates.push_back(timed(true, first + i, [&] {
                sqlite3_bind_int64(update, 2, twinIds[std::size_t(first + i)]);
                sqlite3_step(update);
                sqlite3_reset(update);
            }));
            const QByteArray phone = findPhone(i);
            sqlite3_bind_text(find, 2, phone.constData(), int(phone.size()), SQLITE_STATIC);
            findUpdates.push_back(timed(true, first + i, [&] { findAndSettle(); }));
            const QByteArray settling = settlePhone(i);
            sqlite3_bind_text(find, 2, settling.constData(), int(settling.size()), SQLITE_STATIC);
            settlements.push_back(timed(true, first + i, [&] {
                step(begin);
                sqlite3_bind_int64(charge, 1, findAndSettle());
                step(charge);
                step(commit);
            }));
        }
        next += tickets;
        std::printf("with %d visits stored today, %s:\n", visits, how);
        report("  entry ticket", entry);
        report("  bare INSERT ", inserts);
        std::printf("  entry/INSERT %.2f\n", median(entry) / median(inserts));
        report("  exit ticket ", exit);
        report("  the gate's work of an exit ticket, without the screen", gateExit);
        report("  bare UPDATE ", updates);
        std::printf("  exit/UPDATE %.2f\n", median(exit) / median(updates));
        report("  bare SELECT by phone + UPDATE", findUpdates);
        std::printf("  exit/(SELECT+UPDATE) %.2f\n", median(exit) / median(findUpdates));
        report("  bare BEGIN, SELECT by phone, UPDATE, INSERT charge, COMMIT", settlements);
        std::printf("  exit/(settlement with its charge) %.2f\n", median(exit) / median(settlements));
        std::printf("  gate's exit/(SELECT+UPDATE) %.2f\n", median(gateExit) / median(findUpdates));
        std::printf("  gate's exit/(settlement with its charge) %.2f\n",
                    median(gateExit) / median(settlements));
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
    return inst.dialogs.errors.isEmpty() ? 0 : 1;
}
