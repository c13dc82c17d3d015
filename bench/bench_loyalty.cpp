// Time per exit ticket with the bonus for regulars switched on and off, in a database file that
// holds a year of visits (a million by default) of regular customers. The two alternate ticket by
// ticket, so that both meet the disk and the page cache in the same moods. Printing is switched off:
// what is measured is the look-up, the count of the phone's visits and the settlement.
//   bench_loyalty [visits in the file=1000000] [tickets=100] [customers=40000]
//   (small, as a check of its answers: 20000 20 1000, where fewer customers come more often)
// Every answer is checked: each exit settled with its charge, and the bonuses given where the
// benchmark's own count of each phone's visits in the window says, and only with the bonus on; a
// wrong one exits 1 with "WRONG ANSWER: ..." on standard error. Beside the clock, each side's
// processor time (this process's).

#include <sqlite3.h>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "answers.h"
#include "gui/terminal/gateterminal.h"
#include "site/sitesettings.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/rawsql.h"
#include "timings.h"

using namespace lavena;
using lavena::test::child;

namespace {

QByteArray phoneOf(int customer) {
    return QByteArray::number(89000000000LL + customer);
}

// A year of settled visits, written straight into the file in one transaction: regulars come back
// every few days, each visit with what its ticket charged.
void fillYear(const QString& path, const QDate& today, int visits, int customers) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* visit = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into tqueue (fdate_in,ftime_in,fdate_out,ftime_out,fphonenumber,fposttype,"
                       "ftarif,fcena) values (?1,'09:00:00',?1,'09:20:00',?2,0,1,'10')",
                       -1, &visit, nullptr);
    sqlite3_stmt* charge = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into tcharge (visit_id,free_min,bonus_kind,bonus,amount) values "
                       "(last_insert_rowid(),5,null,null,'150')",
                       -1, &charge, nullptr);
    for (int i = 0; i < visits; ++i) {
        const QByteArray day = today.addDays(-365 + qint64(i) * 365 / visits).toString(Qt::ISODate).toUtf8();
        const QByteArray phone = phoneOf(int((qint64(i) * 7919) % customers));
        sqlite3_bind_text(visit, 1, day.constData(), int(day.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(visit, 2, phone.constData(), int(phone.size()), SQLITE_TRANSIENT);
        sqlite3_step(visit);
        sqlite3_reset(visit);
        sqlite3_step(charge);
        sqlite3_reset(charge);
    }
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "analyze", nullptr, nullptr, nullptr);
    sqlite3_finalize(visit);
    sqlite3_finalize(charge);
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int tickets = argc > 2 ? std::atoi(argv[2]) : 100;
    const int customers = argc > 3 ? std::atoi(argv[3]) : 40000;
    if (visits < 1 || tickets < 1 || customers < 1) {
        std::fprintf(stderr, "usage: bench_loyalty [visits] [tickets] [customers], each at least 1\n");
        return 2;
    }

    test::Installation inst;
    QElapsedTimer filling;
    filling.start();
    fillYear(inst.dbPath(), inst.clock.today(), visits, customers);
    std::printf("%d visits of %d customers written in %.1f s\n", visits, customers,
                filling.elapsed() / 1000.0);

    auto program = inst.start();
    OperatorConsole& c = *program->console();
    GateTerminal& t = *program->terminal();
    t.workArea = []() { return QRect(0, 0, 1024, 768); };
    child<QCheckBox>(&c, "cb_print")->setChecked(false);
    Store store;
    store.open(inst.dbPath());

    LoyaltyRule on{true, 3, 30, Bonus{BonusKind::Minutes, 10}};
    LoyaltyRule off = on;
    off.on = false;
    // Each customer's visits in the rule's window, counted from what the year above wrote (all of
    // them settled before today), and then the tickets of today as they are settled.
    const QDate today = inst.clock.today();
    std::vector<int> inWindow(size_t(customers), 0);
    for (int i = 0; i < visits; ++i) {
        if (today.addDays(-365 + qint64(i) * 365 / visits) >= on.firstCountedDay(today))
            ++inWindow[size_t((qint64(i) * 7919) % customers)];
    }
    std::vector<double> withBonus, without;
    double cpuWith = 0, cpuWithout = 0;
    int bonusesShown = 0, bonusesDue = 0;
    for (int i = 0; i < 2 * tickets; ++i) {
        const bool loyalty = i % 2 == 0;
        const int customer = (i * 131) % customers;
        const QString phone = QString::fromLatin1(phoneOf(customer));
        // Untimed: the car came in, the customer asks to leave and types the number.
        store.enterVisit(today, inst.clock.now().time().addSecs(-1200), phone, SelfServicePost, 1);
        SiteSettings(inst.dir()).setLoyalty(loyalty ? on : off);
        child<QPushButton>(&c, "SCButton7")->click();
        child<QPushButton>(&t, "SCButton5")->click();
        child<QLineEdit>(&t, "Edit1")->setText(phone);
        QElapsedTimer timer;
        const double cpuBefore = bench::usageSeconds(RUSAGE_SELF);
        timer.start();
        child<QPushButton>(&t, "SCButton12")->click();
        (loyalty ? withBonus : without).push_back(timer.nsecsElapsed() / 1e6);
        (loyalty ? cpuWith : cpuWithout) += bench::usageSeconds(RUSAGE_SELF) - cpuBefore;
        // This visit is the count-th of its phone in the window; every third earns the bonus.
        const int count = ++inWindow[size_t(customer)];
        const bool due = loyalty && count % on.every == 0;
        bonusesDue += due ? 1 : 0;
        const bool shown = child<QLabel>(&t, "Label_bonus")->isVisible();
        if (shown != due)
            bench::wrong(
                QStringLiteral("exit ticket %1 (bonus %2, the phone's visit %3 in %4 days): a bonus %5")
                    .arg(i)
                    .arg(loyalty ? QStringLiteral("on") : QStringLiteral("off"))
                    .arg(count)
                    .arg(on.days)
                    .arg(shown ? QStringLiteral("shown, none due") : QStringLiteral("due, none shown")));
        bonusesShown += shown ? 1 : 0;
        t.idleAfterTicket();
        inst.clock.advance(5);
    }
    // What the exits stored, by SQL of the benchmark's own.
    test::RawConnection raw(inst.dbPath());
    const QString ofToday =
        QStringLiteral(" from tqueue q join tcharge c on c.visit_id=q._id where q.fdate_out='%1'")
            .arg(today.toString(Qt::ISODate));
    bench::expectCount(QStringLiteral("exits settled with their charge"),
                       raw.value(QStringLiteral("select count(*)") + ofToday).toLongLong(), 2 * tickets);
    bench::expectCount(QStringLiteral("charges with a bonus"),
                       raw.value(QStringLiteral("select count(*)") + ofToday +
                                 QStringLiteral(" and c.bonus_kind is not null"))
                           .toLongLong(),
                       bonusesDue);
    std::printf("with %d visits in the file, printing switched off:\n", visits);
    report("  exit ticket, bonus on ", withBonus);
    report("  exit ticket, bonus off", without);
    std::printf("  on/off %.2f (bonuses given: %d); processor: bonus on %.3f s, off %.3f s\n",
                median(withBonus) / median(without), bonusesShown, cpuWith, cpuWithout);
    if (!inst.dialogs.errors.isEmpty())
        bench::wrong(QStringLiteral("the program showed: ") +
                     inst.dialogs.errors.join(QStringLiteral(" | ")));
    std::printf(
        "answers checked: every exit settled with its charge, every bonus where due and only there\n");
    return 0;
}
