// Time per ticket at the print button, entry and exit, printing to PDF, with many visits already
// stored today.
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

#include "gui/terminal/tform2.h"
#include "gui/widgets/spinfield.h"
#include "store/store.h"
#include "support/fixture.h"

using namespace lavena;

namespace {

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.2f ms, worst %.2f ms (%zu tickets)\n", what, ms[ms.size() / 2], ms.back(),
                ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int tickets = argc > 2 ? std::atoi(argv[2]) : 50;
    const bool onlyOff = argc > 3 && std::strcmp(argv[3], "off") == 0;

    test::Installation inst;
    {
        Store store;
        store.open(inst.dbPath());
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
    TaForm1& c = *program->aForm1;
    TForm2& t = *program->Form2;
    t.workArea = []() { return QRect(0, 0, 1024, 768); };
    c.cb_print->setChecked(true);
    c.se_posts->setValue(visits + tickets + 1);

    // What a customer does before the print button, untimed. The bare writes below are timed after
    // the same steps, so that both meet the disk and the caches in the same state: a sync right
    // after another is faster than one after the screen has been busy for a while.
    const auto prepare = [&](bool exit, int i) {
        exit ? c.SCButton7->click() : c.SCButton6->click();
        t.SCButton5->click();
        t.Edit1->setText(QStringLiteral("8%1").arg(9000000000LL + i));
    };
    const auto finish = [&] {
        t.Timer1Timer();
        inst.clock.advance(5);
    };
    const auto serve = [&](bool exit, int i) {
        prepare(exit, i);
        QElapsedTimer timer;
        timer.start();
        t.SCButton12->click();
        const double ms = timer.nsecsElapsed() / 1e6;
        finish();
        return ms;
    };
    std::vector<double> entry, exit;
    int next = 0;
    const auto round = [&](bool printing, const char* how) {
        c.cb_print->setChecked(printing);
        entry.clear();
        exit.clear();
        const int first = next;
        for (int i = 0; i < tickets; ++i)
            entry.push_back(serve(false, first + i));
        for (int i = 0; i < tickets; ++i)
            exit.push_back(serve(true, first + i));
        next += tickets;
        std::printf("with %d visits stored today, %s:\n", visits, how);
        report("  entry ticket", entry);
        report("  exit ticket", exit);
    };
    if (!onlyOff)
        round(true, "printing to PDF");
    round(false, "printing switched off");

    // The bare write of a ticket with the same journal settings: one INSERT, one UPDATE, each its
    // own transaction, through libsqlite3 on the same file, after the same untimed steps.
    sqlite3* db = nullptr;
    sqlite3_open(inst.dbPath().toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, Store::kBusyTimeoutMs);
    sqlite3_exec(db, "pragma synchronous=full", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into tqueue (fdate_in,ftime_in,fphonenumber,fposttype,ftarif) values "
                       "('2026-12-12','23:00:00','89990000000',0,1)",
                       -1, &insert, nullptr);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(
        db,
        "update tqueue set fcena='10', ftime_out='23:10:00', fdate_out='2026-12-12' where _id=? and "
        "ftime_out is null",
        -1, &update, nullptr);
    const auto bare = [&](bool exit, int i, const auto& write) {
        prepare(exit, i);
        QElapsedTimer timer;
        timer.start();
        write();
        const double ms = timer.nsecsElapsed() / 1e6;
        finish();
        return ms;
    };
    std::vector<double> inserts, updates;
    std::vector<qint64> ids;
    for (int i = 0; i < tickets; ++i) {
        inserts.push_back(bare(false, next + i, [&] {
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }));
        ids.push_back(sqlite3_last_insert_rowid(db));
    }
    for (int i = 0; i < tickets; ++i) {
        updates.push_back(bare(true, next + i, [&] {
            sqlite3_bind_int64(update, 1, ids[i]);
            sqlite3_step(update);
            sqlite3_reset(update);
        }));
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_close(db);
    std::printf("bare libsqlite3 writes, same file and journal, after the same steps:\n");
    report("  INSERT", inserts);
    report("  UPDATE", updates);
    return inst.dialogs.errors.isEmpty() ? 0 : 1;
}
