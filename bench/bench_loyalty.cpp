// Time per exit ticket with the bonus for regulars switched on and off, in a database file that
// holds a year of visits (a million by default) of regular customers. The two alternate ticket by
// ticket, so that both meet the disk and the page cache in the same moods. Printing is switched off:
// what is measured is the look-up, the count of the phone's visits and the settlement.
//   bench_loyalty [visits in the file=1000000] [tickets=100]

#include <sqlite3.h>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

#include "gui/terminal/gateterminal.h"
#include "site/sitesettings.h"
#include "store/store.h"
#include "support/fixture.h"
#include "timings.h"

using namespace lavena;
using lavena::test::child;

namespace {

constexpr int kCustomers = 40000;

QByteArray phoneOf(int customer) {
    return QByteArray::number(89000000000LL + customer);
}

// A year of settled visits, written straight into the file in one transaction: regulars come back
// every few days, each visit with what its ticket charged.
void fillYear(const QString& path, const QDate& today, int visits) {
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
        const QByteArray phone = phoneOf(int((qint64(i) * 7919) % kCustomers));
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

    test::Installation inst;
    QElapsedTimer filling;
    filling.start();
    fillYear(inst.dbPath(), inst.clock.today(), visits);
    std::printf("%d visits of %d customers written in %.1f s\n", visits, kCustomers,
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
    std::vector<double> withBonus, without;
    int bonuses = 0;
    for (int i = 0; i < 2 * tickets; ++i) {
        const bool loyalty = i % 2 == 0;
        const QString phone = QString::fromLatin1(phoneOf((i * 131) % kCustomers));
        // Untimed: the car came in, the customer asks to leave and types the number.
        store.enterVisit(inst.clock.today(), inst.clock.now().time().addSecs(-1200), phone, SelfServicePost,
                         1);
        SiteSettings(inst.dir()).setLoyalty(loyalty ? on : off);
        child<QPushButton>(&c, "SCButton7")->click();
        child<QPushButton>(&t, "SCButton5")->click();
        child<QLineEdit>(&t, "Edit1")->setText(phone);
        QElapsedTimer timer;
        timer.start();
        child<QPushButton>(&t, "SCButton12")->click();
        (loyalty ? withBonus : without).push_back(timer.nsecsElapsed() / 1e6);
        bonuses += child<QLabel>(&t, "Label_bonus")->isVisible();
        t.idleAfterTicket();
        inst.clock.advance(5);
    }
    std::printf("with %d visits in the file, printing switched off:\n", visits);
    report("  exit ticket, bonus on ", withBonus);
    report("  exit ticket, bonus off", without);
    std::printf("  on/off %.2f (bonuses given: %d)\n", median(withBonus) / median(without), bonuses);
    return inst.dialogs.errors.isEmpty() ? 0 : 1;
}
