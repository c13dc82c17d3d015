// The console's customer features: the settings of the bonus and of how long phone numbers are
// kept, what customers paid beside the takings, a customer's history and forgetting numbers.

#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "gate/gate.h"
#include "gui/widgets/textgrid.h"
#include "io/inifile.h"
#include "io/log.h"
#include "print/keptforms.h"
#include "site/sitesettings.h"
#include "store/store.h"
#include "support/fixture.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;

namespace {

// The regular customer's number. The logging test also checks its last seven digits never reach
// the log.
const QString kRegular = QStringLiteral("89161112233");

struct Console {
    // The store opens the same database file the program uses, before the program starts. Visits
    // written through it are then what the console reads.
    explicit Console(Installation& inst) : inst(inst) {
        store.open(inst.dbPath());
        program = inst.start();
        c = program->console();
        inst.dialogs.clear();
    }
    // A settled visit; with an amount, the charge its exit ticket stored.
    qint64 visit(const QDate& day, const QTime& in, const QTime& out, const QString& phone,
                 std::optional<Money> amount = std::nullopt, std::optional<Bonus> bonus = std::nullopt) {
        // Enters the visit at in, then settles it at out with the fixed "15", which the takings
        // below follow at 15 per minute.
        const qint64 id = store.enterVisit(day, in, phone, SelfServicePost, 1);
        store.settleVisit(id, day, out, QStringLiteral("15"));
        // A charge is stored only when an amount is given. Its minutes are 5, plus the bonus's
        // value for a minutes bonus: Minutes 10 gives 15, while a percent bonus or none gives 5.
        if (amount)
            store.addCharge(
                {id, 5 + (bonus && bonus->kind == BonusKind::Minutes ? bonus->value : 0), bonus, *amount});
        return id;
    }
    // Opens the customer window with btn_client and returns the dialog dlg_client.
    QDialog* customerWindow() {
        child<QPushButton>(c, "btn_client")->click();
        QDialog* window = child<QDialog>(c, "dlg_client");
        return window;
    }
    void showCustomer(const QString& phone) {
        QDialog* window = customerWindow();
        child<QLineEdit>(window, "e_client_phone")->setText(phone);
        child<QPushButton>(window, "btn_client_show")->click();
    }
    // Counts the visits with exactly this phone among those visitsLeftBetween returns for 2000 to
    // 2100.
    int phonesLike(const QString& phone) {
        int n = 0;
        for (const Visit& v : store.visitsLeftBetween(QDate(2000, 1, 1), QDate(2100, 1, 1)))
            n += v.phone == phone;
        return n;
    }

    Installation& inst;
    Store store;
    std::unique_ptr<Program> program;
    OperatorConsole* c = nullptr;
};

}  // namespace

class CustomersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void settingsDialogShowsAndSavesTheFile();
    void paidBesideTheTakings();
    void customerHistory();
    void keptTicketsGoWithTheirCustomer();
    void forgettingACustomerAsksFirstAndLogsNoNumber();
    void oldNumbersForgottenOnceADay();
};

// Checks the customers dialog: a new installation's defaults, Cancel writing nothing, and Save
// writing the loyalty rule and keep months. A reopened dialog must show the saved values.
void CustomersTest::settingsDialogShowsAndSavesTheFile() {
    Installation inst;
    Console con(inst);
    child<QPushButton>(con.c, "btn_customers")->click();
    QDialog* dialog = child<QDialog>(con.c, "dlg_customers");
    QVERIFY(dialog->isVisible());
    // A new installation: off, numbers kept always.
    QVERIFY(!child<QCheckBox>(dialog, "cb_loyalty")->isChecked());
    QCOMPARE(child<QSpinBox>(dialog, "se_keep_months")->value(), 0);
    // A keep period of 0 is shown with the special text for "always".
    QCOMPARE(child<QSpinBox>(dialog, "se_keep_months")->text(), QStringLiteral("всегда"));

    child<QCheckBox>(dialog, "cb_loyalty")->setChecked(true);
    child<QSpinBox>(dialog, "se_loyalty_every")->setValue(4);
    child<QSpinBox>(dialog, "se_loyalty_days")->setValue(60);
    child<QRadioButton>(dialog, "rb_bonus_percent")->click();
    child<QSpinBox>(dialog, "se_loyalty_bonus")->setValue(250);  // a percentage stops at 100
    child<QSpinBox>(dialog, "se_keep_months")->setValue(6);
    // Cancel writes nothing.
    child<QPushButton>(dialog, "btn_customers_cancel")->click();
    QVERIFY(!dialog->isVisible());
    // Reading a new SiteSettings from the directory shows what is on disk, not what the dialog
    // holds.
    QVERIFY(!SiteSettings(inst.dir()).loyalty().on);

    child<QPushButton>(con.c, "btn_customers")->click();
    // Reopened after Cancel, the dialog shows the file's values again, not the cancelled edits.
    QVERIFY(!child<QCheckBox>(dialog, "cb_loyalty")->isChecked());  // the file's values again
    child<QCheckBox>(dialog, "cb_loyalty")->setChecked(true);
    child<QSpinBox>(dialog, "se_loyalty_every")->setValue(4);
    child<QSpinBox>(dialog, "se_loyalty_days")->setValue(60);
    child<QRadioButton>(dialog, "rb_bonus_percent")->click();
    child<QSpinBox>(dialog, "se_loyalty_bonus")->setValue(250);
    child<QSpinBox>(dialog, "se_keep_months")->setValue(6);
    child<QPushButton>(dialog, "btn_customers_save")->click();
    QVERIFY(!dialog->isVisible());
    QVERIFY(inst.dialogs.errors.isEmpty());

    const LoyaltyRule rule = SiteSettings(inst.dir()).loyalty();
    QVERIFY(rule.on);
    QCOMPARE(rule.every, 4);
    QCOMPARE(rule.days, 60);
    // The percentage typed as 250 is saved as 100.
    QCOMPARE(rule.bonus, (Bonus{BonusKind::Percent, 100}));
    QCOMPARE(SiteSettings(inst.dir()).phoneKeepMonths(), 6);
    // The bonus kind is stored in [loyalty] as the word "percent".
    QCOMPARE(inst.settings().read_setting(QStringLiteral("loyalty"), QStringLiteral("kind")),
             QStringLiteral("percent"));

    // Opened again, the saved values; the next program start reads them the same way.
    child<QPushButton>(con.c, "btn_customers")->click();
    QVERIFY(child<QCheckBox>(dialog, "cb_loyalty")->isChecked());
    QCOMPARE(child<QSpinBox>(dialog, "se_loyalty_every")->value(), 4);
    QVERIFY(child<QRadioButton>(dialog, "rb_bonus_percent")->isChecked());
    QCOMPARE(child<QSpinBox>(dialog, "se_loyalty_bonus")->value(), 100);
    QCOMPARE(child<QSpinBox>(dialog, "se_keep_months")->value(), 6);
}

// Settles three visits today: 2, 20 and 10 minutes at 15 give takings of 30 + 300 + 150 = 480.
// Only two have stored charges, 0 and 225, so paid is 225 known for 2 of 3. A 10-minute visit paid
// 75 brings the takings to 630 and paid to 300 for 3 of 4.
void CustomersTest::paidBesideTheTakings() {
    Installation inst;
    Console con(inst);
    const QDate today = inst.clock.today();
    // 2 minutes at 15 with 5 free: the takings count 30, the ticket said 0.
    con.visit(today, QTime(8, 0), QTime(8, 2), QStringLiteral("89160000001"), Money());
    con.visit(today, QTime(8, 0), QTime(8, 20), QStringLiteral("89160000002"), Money::whole(225));
    // Settled before charges were kept.
    con.visit(today, QTime(9, 0), QTime(9, 10), QStringLiteral("89160000003"));

    // SCButton5 refreshes the day's takings and paid labels.
    child<QPushButton>(con.c, "SCButton5")->click();
    QCOMPARE(child<QLabel>(con.c, "Label4")->text(), QStringLiteral("480"));
    QCOMPARE(child<QLabel>(con.c, "Label_paid")->text(),
             QStringLiteral("Оплачено по талонам: 225 (известно для 2 из 3 визитов)"));
    // An exit through the store, as the other gate's: kept up to date without a full read.
    con.visit(today, QTime(9, 30), QTime(9, 40), QStringLiteral("89160000004"), Money::whole(75));
    child<QPushButton>(con.c, "SCButton5")->click();
    QCOMPARE(child<QLabel>(con.c, "Label_paid")->text(),
             QStringLiteral("Оплачено по талонам: 300 (известно для 3 из 4 визитов)"));

    // Selecting today as the period shows the same totals in the period labels.
    child<QDateEdit>(con.c, "dtp1")->setDate(today);
    child<QDateEdit>(con.c, "dtp2")->setDate(today);
    QVERIFY(test::selectPeriod(con.c));
    QCOMPARE(child<QLabel>(con.c, "L_itogo2")->text(), QStringLiteral("630"));
    QVERIFY2(child<QLabel>(con.c, "L_paid2")->text().contains(QStringLiteral("300")),
             qPrintable(child<QLabel>(con.c, "L_paid2")->text()));
}

// Loyalty gives a 10-minute bonus every third visit within 30 days. The regular has three settled
// visits (−40 days without a charge, −2 paid 225, −1 paid 75 with the bonus) and one still in the
// wash. Another customer's visit must not appear.
void CustomersTest::customerHistory() {
    Installation inst;
    SiteSettings(inst.dir()).setLoyalty(LoyaltyRule{true, 3, 30, Bonus{BonusKind::Minutes, 10}});
    Console con(inst);
    const QDate today = inst.clock.today();
    con.visit(today.addDays(-40), QTime(8, 0), QTime(8, 20), kRegular);  // before charges were kept
    con.visit(today.addDays(-2), QTime(8, 0), QTime(8, 20), kRegular, Money::whole(225));
    con.visit(today.addDays(-1), QTime(8, 0), QTime(8, 20), kRegular, Money::whole(75),
              Bonus{BonusKind::Minutes, 10});
    con.visit(today, QTime(8, 0), QTime(8, 20), QStringLiteral("89160000009"), Money::whole(225));
    con.store.enterVisit(today, QTime(9, 0), kRegular, SelfServicePost, 1);  // in the wash now

    con.showCustomer(kRegular);
    QDialog* window = child<QDialog>(con.c, "dlg_client");
    QVERIFY(inst.dialogs.errors.isEmpty());
    TextGrid* grid = child<TextGrid>(window, "ncgrd_client");
    // Four rows: the three settled visits and the open one; the other number's visit is left out.
    QCOMPARE(grid->rows(), 4);
    const QString totals = child<QLabel>(window, "L_client_totals")->text();
    QVERIFY2(totals.contains(QStringLiteral("Визитов: 4, завершено: 3")), qPrintable(totals));
    QVERIFY2(totals.contains(QStringLiteral("Оплачено по талонам: 300 (известно для 2 из 3 визитов)")),
             qPrintable(totals));
    QVERIFY2(totals.contains(QStringLiteral("Бонусов получено: 1")), qPrintable(totals));
    // Two settled in the last 30 days: the next exit is the third.
    const QString next = child<QLabel>(window, "L_client_next")->text();
    QVERIFY2(next.contains(QStringLiteral("Бонус при выезде")), qPrintable(next));

    // Nothing typed, or a number nobody used.
    con.showCustomer(QString());
    QCOMPARE(inst.dialogs.errors, QStringList{QStringLiteral("Введите номер телефона клиента")});
    con.showCustomer(QStringLiteral("89999999999"));
    QCOMPARE(grid->rows(), 0);
    QCOMPARE(child<QLabel>(window, "L_client_totals")->text(), QStringLiteral("Визитов с этим номером нет"));
}

// With cb_print checked and no printer, tickets are kept as PDF files. Two entries and one exit
// make three. Forgetting the regular removes its two files and leaves the other customer's one.
void CustomersTest::keptTicketsGoWithTheirCustomer() {
    // A gate without a printer keeps its tickets as files, and each shows its customer's number.
    Installation inst;
    Console con(inst);
    child<QCheckBox>(con.c, "cb_print")->setChecked(true);
    Gate& gate = *con.program->gate();
    QVERIFY(gate.enter(kRegular, SelfServicePost).stored);
    QVERIFY(gate.enter(QStringLiteral("89160000009"), SelfServicePost).stored);
    inst.clock.advance(600);
    QCOMPARE(gate.leave(kRegular).outcome, Departure::Settled);
    const QDir kept(inst.printer.keptFolder());
    QCOMPARE(kept.entryList({QStringLiteral("*.pdf")}).size(), 3);

    con.showCustomer(kRegular);
    // The queued answer true confirms the question that forgetting asks.
    inst.dialogs.nextAnswers = {true};
    child<QPushButton>(child<QDialog>(con.c, "dlg_client"), "btn_client_forget")->click();
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QVERIFY2(inst.dialogs.messages.last().contains(QStringLiteral("Сохранённые талоны клиента удалены (2)")),
             qPrintable(inst.dialogs.messages.last()));
    // The other customer's ticket stays: it may be the only record of that visit.
    QCOMPARE(kept.entryList({QStringLiteral("*.pdf")}).size(), 1);
    // The remaining file is attributed to the other number: erasing by that number removes exactly
    // one.
    QCOMPARE(eraseKeptFormsOf(kept.path(), QStringLiteral("89160000009")), 1);
}

// The test forgets the regular's number through the customer window. A "no" changes nothing, and a
// "yes" blanks the number in its two visits but keeps their money in the reports. A car still in
// the wash keeps its number, and the log gets a count, never the number.
void CustomersTest::forgettingACustomerAsksFirstAndLogsNoNumber() {
    Installation inst;
    // The log is written to a file inside the installation so the test can read it back.
    Log::open(inst.file(QStringLiteral("lavena.log")), Log::kDefaultMaxBytes, false);
    Console con(inst);
    const QDate today = inst.clock.today();
    con.visit(today.addDays(-3), QTime(8, 0), QTime(8, 20), kRegular, Money::whole(225));
    con.visit(today.addDays(-1), QTime(8, 0), QTime(8, 20), kRegular, Money::whole(75));
    con.visit(today, QTime(8, 0), QTime(8, 20), QStringLiteral("89160000009"), Money::whole(225));
    const PaidTotal before = con.store.paidLeftBetween(today.addDays(-3), today);

    con.showCustomer(kRegular);
    QDialog* window = child<QDialog>(con.c, "dlg_client");
    // Staff say no: nothing changes.
    inst.dialogs.nextAnswers = {false};
    child<QPushButton>(window, "btn_client_forget")->click();
    QCOMPARE(inst.dialogs.questions.size(), 1);
    QCOMPARE(con.phonesLike(kRegular), 2);

    inst.dialogs.nextAnswers = {true};
    child<QPushButton>(window, "btn_client_forget")->click();
    QVERIFY(inst.dialogs.errors.isEmpty());
    QCOMPARE(con.phonesLike(kRegular), 0);
    // The forgotten visits now carry Store::kForgottenPhone, and the other customer's visit keeps
    // its number.
    QCOMPARE(con.phonesLike(Store::kForgottenPhone), 2);
    QCOMPARE(con.phonesLike(QStringLiteral("89160000009")), 1);
    QCOMPARE(child<TextGrid>(window, "ncgrd_client")->rows(), 0);
    QVERIFY(inst.dialogs.messages.last().startsWith(QStringLiteral("Данные клиента удалены")));
    QVERIFY(!inst.dialogs.messages.last().contains(QStringLiteral("ещё в мойке")));
    // The money stays in the reports.
    const PaidTotal after = con.store.paidLeftBetween(today.addDays(-3), today);
    QCOMPARE(after.paid, before.paid);
    QCOMPARE(after.known, before.known);

    // A car still in the wash keeps its number until it leaves, and staff are told so.
    con.store.enterVisit(today, QTime(11, 0), kRegular, SelfServicePost, 1);
    inst.dialogs.nextAnswers = {true};
    child<QPushButton>(window, "btn_client_forget")->click();
    // Only the open visit still has the number, and the window lists just that one.
    QCOMPARE(con.store.visitsOfPhone(kRegular).size(), 1);
    QCOMPARE(child<TextGrid>(window, "ncgrd_client")->rows(), 1);
    QVERIFY(inst.dialogs.messages.last().contains(QStringLiteral("Машина клиента ещё в мойке")));

    // The log is closed before its file is read, so everything written is in it.
    Log::close();
    QFile log(inst.file(QStringLiteral("lavena.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    QVERIFY(lines.contains("customer data deleted at staff's request: a phone number forgotten in 2 visits"));
    QVERIFY(!lines.contains(kRegular.toLatin1()));
    QVERIFY(!lines.contains("1112233"));
}

// Inserts 4500 visits that left between one and twenty days before the three-month mark, plus 5
// exactly at it, in one transaction. With keep months at 0 a timer tick forgets nothing. With 3 it
// forgets the 4500 in batches, and further runs on the same day do nothing.
void CustomersTest::oldNumbersForgottenOnceADay() {
    Installation inst;
    Console con(inst);
    const QDate today = inst.clock.today();
    // More than one batch of visits that left over three months ago, a few within.
    con.store.inTransaction([&]() {
        for (int i = 0; i < 4500; ++i)
            con.visit(today.addMonths(-3).addDays(-1 - i % 20), QTime(8, 0), QTime(8, 20), kRegular,
                      Money::whole(10));
        for (int i = 0; i < 5; ++i)
            con.visit(today.addMonths(-3), QTime(8, 0), QTime(8, 20), kRegular, Money::whole(10));
    });
    const QDate first = today.addYears(-1);
    const PaidTotal before = con.store.paidLeftBetween(first, today);

    // Kept always: the timer's tick forgets nothing.
    child<QTimer>(con.c, "Timer_backup")->setInterval(3600 * 1000);
    lavena::test::fire(child<QTimer>(con.c, "Timer_backup"));
    // Keep months 0 means keep always, so all 4505 numbers stay.
    QTRY_VERIFY(!con.c->site().phones().forgetting());
    QCOMPARE(con.phonesLike(kRegular), 4505);

    SiteSettings(inst.dir()).setPhoneKeepMonths(3);
    lavena::test::fire(child<QTimer>(con.c, "Timer_backup"));
    // Right after the tick, forgetting is still going, since it runs in batches.
    QVERIFY(con.c->site().phones().forgetting());  // in batches, the window answering between them
    QTRY_VERIFY_WITH_TIMEOUT(!con.c->site().phones().forgetting(), 20000);
    QCOMPARE(con.phonesLike(kRegular), 5);  // left exactly three months ago: kept today
    QCOMPARE(con.phonesLike(Store::kForgottenPhone), 4500);
    // Paid totals and visit counts over the year are unchanged by forgetting.
    const PaidTotal after = con.store.paidLeftBetween(first, today);
    QCOMPARE(after.paid, before.paid);
    QCOMPARE(after.visits, before.visits);

    // Once a day: later ticks the same day leave the rest alone.
    con.visit(today.addYears(-1), QTime(8, 0), QTime(8, 20), kRegular);
    con.c->site().phones().forgetOld();
    QVERIFY(!con.c->site().phones().forgetting());
    // Still 6: the 5 from the mark plus the one just added, because today's run already happened.
    QCOMPARE(con.phonesLike(kRegular), 6);
    // A day later the 5 are past three months as well, so the run forgets all 6.
    inst.clock.advance(24 * 3600);
    con.c->site().phones().forgetOld();
    QTRY_VERIFY(!con.c->site().phones().forgetting());
    QCOMPARE(con.phonesLike(kRegular), 0);
}

QTEST_MAIN(CustomersTest)
#include "test_customers.moc"
