// A car from entry to exit, as a customer goes through it at the two terminals, with the tickets read
// back from the printed PDF files.

#include <QCheckBox>
#include <QDir>

#include "domain/money.h"
#include "domain/texts.h"
#include "gate.h"
#include "gui/widgets/textgrid.h"
#include "print/tickets.h"
#include "site/sitesettings.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;
using lavena::test::Kiosk;

namespace {

// The phone every test uses unless it passes its own; ticket() types it without its first digit,
// since an idle terminal already shows the leading "8" in Edit1 (checked at the end of
// entryTicket).
const QString kPhone = QStringLiteral("89161234567");

// Reads every stored visit back through a fresh Store opened on the installation's database, so
// tests check what was written and not what the widgets show.
struct Visits {
    explicit Visits(const Installation& inst) { store.open(inst.dbPath()); }
    QVector<Visit> all() {
        QVector<Visit> out;
        // Closed visits come from an exit-date range wide enough to hold any test date, with no
        // filter on the third argument.
        store.forEachVisitLeftBetween(QDate(2000, 1, 1), QDate(2100, 1, 1), std::nullopt,
                                      [&out](const Visit& v) { out << v; });
        // Still-open visits are looked up for 12.12.2026 only, the day every test that sets the
        // clock sets it to.
        for (const Visit& v : store.openVisits(QDate(2026, 12, 12)))
            out << v;
        // The two sources are merged unordered, so sorting by id gives a fixed order in which
        // visits[0] is the first one stored.
        std::sort(out.begin(), out.end(), [](const Visit& a, const Visit& b) { return a.id < b.id; });
        return out;
    }
    Store store;
};

// The customer's way through a terminal: request, number, print.
void ticket(Kiosk& g, const QString& phone = kPhone, bool employee = false) {
    // SCButton14 is the staff request and SCButton5 the customer's; operatorVisitPaysItsOwnTariff
    // shows the staff button stores an OperatorPost visit on tariff 2.
    g.touch(employee ? child<QPushButton>(g.t, "SCButton14") : child<QPushButton>(g.t, "SCButton5"));
    g.digits(phone.mid(1));
    // SCButton12 is the print button that submits the typed number.
    g.touch(child<QPushButton>(g.t, "SCButton12"));
}

}  // namespace

class TicketsTest : public QObject {
    Q_OBJECT
private slots:
    // A Russian default locale makes amounts print with a decimal comma ("2,5", "37,5") and dates
    // as 12.12.2026, which the expected ticket lines rely on.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void entryTicket();
    void exitTicket_data();
    void exitTicket();
    void phoneWithoutOpenVisit();
    void secondVisitOfTheDayPaysItsOwnTime();
    void operatorVisitPaysItsOwnTariff();
    void printingOffShowsSummaryAndStoresNothingMore();
    void closeCodeAndIdlePrint();
    void badTariffPriceStoresNothing();
    void visitNearMidnight();
    void logoLine();
    void printerFailureAfterTheVisitIsStored();
    void aRegularIsToldOfTheBonusOnScreenAndTickets();
    void freeMinutesBeingTypedCountAsTheTicketSays();
};

void TicketsTest::entryTicket() {
    Installation inst;
    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
    Kiosk g(inst);
    // Printing is turned on at the console before the terminal opens; with it off nothing reaches
    // the printer (see printingOffShowsSummaryAndStoresNothingMore).
    child<QCheckBox>(g.console, "cb_print")->setChecked(true);
    g.openEntry();
    ticket(g);

    // Any error dialog shown during the flow fails the test, with the joined messages as the
    // failure text.
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    const auto visits = Visits(inst).all();
    QCOMPARE(visits.size(), 1);
    QCOMPARE(visits[0].dateIn, QDate(2026, 12, 12));
    QCOMPARE(visits[0].timeIn, QTime(10, 0, 0));
    QCOMPARE(visits[0].phone, kPhone);
    QCOMPARE(visits[0].postType, int(SelfServicePost));
    // The customer button stores tariff 1, the self-service tariff whose default price of 10 per
    // minute appears on the ticket below.
    QCOMPARE(visits[0].tariffId, 1);
    QVERIFY(visits[0].isOpen());

    QCOMPARE(child<QLabel>(g.t, "Label1")->text(),
             QStringLiteral("Нажмите кнопку вызова администратора и ожидайте."));
    // Once a ticket is issued, the customer, staff and SCButton13 buttons stay disabled and Timer1
    // runs until the terminal goes back to idle.
    QVERIFY(!child<QPushButton>(g.t, "SCButton5")->isEnabled() &&
            !child<QPushButton>(g.t, "SCButton14")->isEnabled() &&
            !child<QPushButton>(g.t, "SCButton13")->isEnabled());
    QVERIFY(child<QTimer>(g.t, "Timer1")->isActive());
    QCOMPARE(child<TextGrid>(g.console, "ncgrd_in")->rows(), 1);  // the work tab was refreshed

    QCOMPARE(inst.printer.written().size(), 1);
    const QString pdf = inst.printer.written().first();
    // The file name prefix is what tells the entry ticket apart from an exit ticket in the
    // printer's output.
    QVERIFY(QFileInfo(pdf).fileName().startsWith(QStringLiteral("entry-ticket-")));
    const QStringList lines = test::pdfLines(pdf);
    for (const QString& expected :
         {QStringLiteral("Въезд 12.12.2026 10:00"), QStringLiteral("Ваш номер"), kPhone,
          QStringLiteral("5 бесплатных минут на въезд"), QStringLiteral("Тариф 10 руб/мин."),
          QStringLiteral("Нажмите на кнопку вызова"), QStringLiteral("администратора."),
          QStringLiteral("Ожидайте открытия ворот.")}) {
        // Each expected text must equal one whole line of the PDF, since QStringList::contains
        // compares complete entries.
        QVERIFY2(lines.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in: ") + lines.join(u'|')));
    }

    // Called directly rather than waiting for Timer1; afterwards the terminal is in state 0 with
    // only the leading 8 in Edit1 and the customer button enabled again.
    g.t->idleAfterTicket();
    QCOMPARE(g.program->state.terminalState, 0);
    QCOMPARE(child<QLineEdit>(g.t, "Edit1")->text(), QStringLiteral("8"));
    QVERIFY(child<QPushButton>(g.t, "SCButton5")->isEnabled());
}

// Each row gives the entry and exit times, the free minutes, the per-minute price as typed into
// the tariff, and the three ticket lines that must follow from them.
void TicketsTest::exitTicket_data() {
    QTest::addColumn<QTime>("in");
    QTest::addColumn<QTime>("out");
    QTest::addColumn<int>("freeMinutes");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("minutesLine");
    QTest::addColumn<QString>("priceLine");
    QTest::addColumn<QString>("total");
    // 10:00 to 10:10 is 10 minutes, 5 free, so 5 × 10 = 50.
    QTest::newRow("ten exact minutes")
        << QTime(10, 0, 0) << QTime(10, 10, 0) << 5 << QStringLiteral("10")
        << QStringLiteral("10 мин. ,бесплатно 5мин.") << QStringLiteral("Цена за 1 минуту 10 руб.")
        << QStringLiteral("Итого: 50");
    // 10:00:30 to 10:05:10 is 4 min 40 s, counted as 4 whole minutes, which is within the 5 free,
    // so 0.
    QTest::newRow("seconds truncate")
        << QTime(10, 0, 30) << QTime(10, 5, 10) << 5 << QStringLiteral("10")
        << QStringLiteral("4 мин. ,бесплатно 5мин.") << QStringLiteral("Цена за 1 минуту 10 руб.")
        << QStringLiteral("Итого: 0");
    // Exactly 5 minutes with 5 free still costs 0, so the free allowance includes its last minute.
    QTest::newRow("within free minutes")
        << QTime(10, 0, 0) << QTime(10, 5, 0) << 5 << QStringLiteral("10")
        << QStringLiteral("5 мин. ,бесплатно 5мин.") << QStringLiteral("Цена за 1 минуту 10 руб.")
        << QStringLiteral("Итого: 0");
    // 20 minutes less 5 free leaves 15 × 2,5 = 37,5.
    QTest::newRow("price with decimals")
        << QTime(9, 0, 0) << QTime(9, 20, 0) << 5 << QStringLiteral("2,5")
        << QStringLiteral("20 мин. ,бесплатно 5мин.") << QStringLiteral("Цена за 1 минуту 2,5 руб.")
        << QStringLiteral("Итого: 37,5");
    // A price typed with a dot, "1.25", is printed with the locale's comma; 7 minutes with none
    // free gives 7 × 1,25 = 8,75.
    QTest::newRow("no free minutes") << QTime(9, 0, 0) << QTime(9, 7, 0) << 0 << QStringLiteral("1.25")
                                     << QStringLiteral("7 мин. ,бесплатно 0мин.")
                                     << QStringLiteral("Цена за 1 минуту 1,25 руб.")
                                     << QStringLiteral("Итого: 8,75");
}

void TicketsTest::exitTicket() {
    QFETCH(QTime, in);
    QFETCH(QTime, out);
    QFETCH(int, freeMinutes);
    QFETCH(QString, price);
    QFETCH(QString, minutesLine);
    QFETCH(QString, priceLine);
    QFETCH(QString, total);
    Installation inst;
    {
        // The tariff price is changed in its own scope, so this Store is gone before any Kiosk
        // opens the same database.
        Store store;
        store.open(inst.dbPath());
        store.changeTariffs(QStringLiteral("Самообслуживание"), QStringLiteral("Самообслуживание"), price);
    }
    inst.clock.set(QDateTime(QDate(2026, 12, 12), in));
    Kiosk entry(inst);
    // Each Kiosk has its own console, so the free minutes are set on the entry and the exit
    // console alike.
    child<SpinField>(entry.console, "se_intime")->setValue(freeMinutes);
    entry.openEntry();
    ticket(entry);

    // The clock must be moved before the exit Kiosk is built and the number typed, since the exit
    // time is taken from it.
    inst.clock.set(QDateTime(QDate(2026, 12, 12), out));
    Kiosk exit(inst);
    child<SpinField>(exit.console, "se_intime")->setValue(freeMinutes);
    child<QCheckBox>(exit.console, "cb_print")->setChecked(true);
    exit.openExit();
    ticket(exit);

    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QCOMPARE(child<QLabel>(exit.t, "Label1")->text(), QStringLiteral("Добро пожаловать к нам снова!"));
    const auto visits = Visits(inst).all();
    QCOMPARE(visits.size(), 1);
    QCOMPARE(visits[0].timeOut, out);
    QCOMPARE(visits[0].dateOut, QDate(2026, 12, 12));
    // The visit stores the per-minute price in the form Money gives it after parsing, so "1.25" is
    // compared as Money::fromText("1.25").toText().
    QCOMPARE(visits[0].price, std::optional<QString>(Money::fromText(price).toText()));

    QCOMPARE(inst.printer.written().size(), 2);  // the entry ticket, then the exit ticket
    const QStringList lines = test::pdfLines(inst.printer.written().last());
    // The entry time is printed in long form and the exit time through sqlTime, giving the line "c
    // <in> по <out>".
    const QString inText = longTimeText(in);
    for (const QString& expected :
         {QStringLiteral("Выезд 12.12.2026"), kPhone, QStringLiteral("общее время пребывания:"),
          QStringLiteral("c ") + inText + QStringLiteral(" по ") + sqlTime(out), minutesLine, priceLine,
          total, QStringLiteral("«оплатите у администратора»"), QStringLiteral("Автомойка")}) {
        QVERIFY2(lines.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in: ") + lines.join(u'|')));
    }
}

// An exit request for a phone with no open visit shows a message, starts Timer1, prints nothing
// and still returns to idle like a normal ticket.
void TicketsTest::phoneWithoutOpenVisit() {
    Installation inst;
    Kiosk g(inst);
    g.openExit();
    ticket(g);
    QCOMPARE(child<QLabel>(g.t, "Label1")->text(),
             QStringLiteral("Номер не найден. Обратитесь к администратору."));
    QVERIFY(child<QLabel>(g.t, "Label1")->isVisible());
    QVERIFY(child<QTimer>(g.t, "Timer1")->isActive());
    QVERIFY(inst.printer.written().isEmpty());
    g.t->idleAfterTicket();
    QCOMPARE(g.program->state.terminalState, 0);
    QVERIFY(child<QPushButton>(g.t, "SCButton5")->isEnabled());
}

// The same phone enters and leaves twice in one day; the second exit is charged only for 12:00 to
// 12:15, and the first visit's 9:30 exit is not overwritten.
void TicketsTest::secondVisitOfTheDayPaysItsOwnTime() {
    Installation inst;
    Kiosk entry(inst);
    Kiosk exit(inst);
    entry.openEntry();
    exit.openExit();
    const auto at = [&inst](int h, int m) { inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(h, m))); };
    at(9, 0);
    ticket(entry);
    // Going back to idle between cars re-enables the request buttons for the next ticket on each
    // terminal.
    entry.t->idleAfterTicket();
    at(9, 30);
    ticket(exit);
    exit.t->idleAfterTicket();
    at(12, 0);
    ticket(entry);
    at(12, 15);
    ticket(exit);

    const auto visits = Visits(inst).all();
    QCOMPARE(visits.size(), 2);
    QCOMPARE(visits[0].timeOut, QTime(9, 30));  // the first visit keeps its own exit
    QCOMPARE(visits[1].timeOut, QTime(12, 15));
    // The exit ticket's captions are read from the program's ticket layout rather than a PDF: 15
    // minutes less 5 free leaves 10 × 10 = 100.
    QCOMPARE(exit.program->exitTicket()->caption(QStringLiteral("qrlbl9")),
             QStringLiteral("15 мин. ,бесплатно 5мин."));
    QCOMPARE(exit.program->exitTicket()->caption(QStringLiteral("qrlbl7")), QStringLiteral("Итого: 100"));
}

// The staff button stores tariff 2, whose stored price is 15; 10:00 to 10:15 less 5 free minutes
// gives 10 × 15 = 150.
void TicketsTest::operatorVisitPaysItsOwnTariff() {
    Installation inst;
    Kiosk entry(inst);
    entry.openEntry();
    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(10, 0)));
    ticket(entry, kPhone, /*employee=*/true);
    QCOMPARE(Visits(inst).all().first().postType, int(OperatorPost));
    QCOMPARE(Visits(inst).all().first().tariffId, 2);

    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(10, 15)));
    Kiosk exit(inst);
    exit.openExit();
    ticket(exit);
    QCOMPARE(Visits(inst).all().first().price, std::optional<QString>(QStringLiteral("15")));
    QCOMPARE(exit.program->exitTicket()->caption(QStringLiteral("qrlbl7")), QStringLiteral("Итого: 150"));
}

void TicketsTest::printingOffShowsSummaryAndStoresNothingMore() {
    Installation inst;
    Kiosk g(inst);
    child<QCheckBox>(g.console, "cb_print")->setChecked(false);
    g.openEntry();
    ticket(g);
    // The summary is cut to the field's eleven characters, and the print button comes back with it.
    QCOMPARE(child<QLineEdit>(g.t, "Edit1")->text(), QStringLiteral("10 руб/мин."));
    QVERIFY(child<QPushButton>(g.t, "SCButton12")->isVisible());
    // Pressing print again once the summary is shown adds no second visit and writes no PDF.
    g.touch(child<QPushButton>(g.t, "SCButton12"));
    QCOMPARE(Visits(inst).all().size(), 1);
    QVERIFY(inst.printer.written().isEmpty());

    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(10, 10)));
    Kiosk exit(inst);
    child<QCheckBox>(exit.console, "cb_print")->setChecked(false);
    exit.openExit();
    ticket(exit);
    // At the exit, with printing off, the greeting is replaced by this notice.
    QCOMPARE(child<QLabel>(exit.t, "Label1")->text(), QStringLiteral("Принтер временно выключен"));
    // Put over the greeting at its left edge, not centred again.
    QLabel probe(exit.t);
    probe.setFont(child<QLabel>(exit.t, "Label1")->font());
    probe.setText(QStringLiteral("Добро пожаловать к нам снова!"));
    probe.adjustSize();
    // The expected x is where the greeting would sit centred: half the terminal width minus half
    // the width of a probe label holding the greeting in the same font.
    QCOMPARE(child<QLabel>(exit.t, "Label1")->x(), exit.t->width() / 2 - probe.width() / 2);
    // The entry took the installation clock's starting time, which this line expects to be 10:00;
    // 10 minutes less 5 free at 10 gives 50, and the whole "in-out>total" text is cut to 11
    // characters.
    QCOMPARE(child<QLineEdit>(exit.t, "Edit1")->text(),
             (longTimeText(QTime(10, 0)) + QStringLiteral("-10:10:00>50")).left(11));
    // After print the visit carries its 10:10 exit, and still nothing was printed.
    exit.touch(child<QPushButton>(exit.t, "SCButton12"));
    QCOMPARE(Visits(inst).all().first().timeOut, QTime(10, 10));
    QVERIFY(inst.printer.written().isEmpty());
}

void TicketsTest::closeCodeAndIdlePrint() {
    Installation inst;
    Kiosk g(inst);
    // The console password typed as the phone closes the terminal: it is hidden, Timer1 is stopped
    // and no visit is stored.
    child<QLineEdit>(g.console, "e_password")->setText(QStringLiteral("88888888888"));
    g.openEntry();
    ticket(g, QStringLiteral("88888888888"));
    QVERIFY(!g.t->isVisible());
    QVERIFY(!child<QTimer>(g.t, "Timer1")->isActive());
    QVERIFY(Visits(inst).all().isEmpty());

    // Unlocked without a request: the print button only starts the return to idle.
    Installation other;
    Kiosk idle(other);
    idle.openEntry();
    // SCButton13 is touched instead of a request button, so print is pressed with no request made.
    idle.touch(child<QPushButton>(idle.t, "SCButton13"));
    idle.digits(kPhone.mid(1));
    idle.touch(child<QPushButton>(idle.t, "SCButton12"));
    QVERIFY(child<QTimer>(idle.t, "Timer1")->isActive());
    QVERIFY(Visits(other).all().isEmpty());
}

void TicketsTest::badTariffPriceStoresNothing() {
    Installation inst;
    {
        Store store;
        store.open(inst.dbPath());
        store.changeTariffs(QStringLiteral("Самообслуживание"), QStringLiteral("Самообслуживание"),
                            QStringLiteral("x"));
    }
    // The customer is sent to the administrator in words of the terminal's own, and staff read on
    // the red line which tariff's price it is.
    const QString sent =
        QStringLiteral("Цена тарифа не задана, талон не выдан. Обратитесь к администратору.");
    const QString named = QStringLiteral("цена тарифа №1 «x» не число");
    Kiosk g(inst);
    g.openEntry();
    ticket(g);
    // A price that is not a number is reported without any dialog: the customer reads the
    // terminal's message and the console's red line names tariff 1 and its text "x".
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QCOMPARE(child<QLabel>(g.t, "Label1")->text(), sent);
    QVERIFY(child<QLabel>(g.console, "Label_notprinted")->text().contains(named));
    QVERIFY(Visits(inst).all().isEmpty());
    QVERIFY(child<QTimer>(g.t, "Timer1")->isActive());

    // At the exit the customer is greeted once the visit is found; the price that cannot be read
    // then shows over that screen, and nothing is settled.
    {
        Store store;
        store.open(inst.dbPath());
        // The open visit is written straight into the store, since the entry terminal refused to
        // issue one with this price.
        store.enterVisit(inst.clock.today(), QTime(9, 0), QStringLiteral("89161234567"), SelfServicePost, 1);
    }
    // Dialogs are cleared so the check after the exit counts only errors raised there.
    inst.dialogs.clear();
    Kiosk exit(inst);
    exit.openExit();
    ticket(exit);
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QCOMPARE(child<QLabel>(exit.t, "Label1")->text(), sent);
    QVERIFY(child<QLabel>(exit.console, "Label_notprinted")->text().contains(named));
    // With the price unreadable the print button is hidden, the customer button stays disabled and
    // the visit keeps no exit time.
    QVERIFY(!child<QPushButton>(exit.t, "SCButton12")->isVisible());
    QVERIFY(!child<QPushButton>(exit.t, "SCButton5")->isEnabled());
    QVERIFY(!Visits(inst).all().first().timeOut.isValid());
}

// Entry at 23:58 and exit at 23:59:59 both fall on 12.12.2026, so the visit's dates in and out
// must be the same day.
void TicketsTest::visitNearMidnight() {
    Installation inst;
    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(23, 58, 0)));
    Kiosk entry(inst);
    entry.openEntry();
    ticket(entry);
    // The entry grid on the console already shows the new visit before the exit is made.
    QCOMPARE(child<TextGrid>(entry.console, "ncgrd_in")->rows(), 1);
    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(23, 59, 59)));
    Kiosk exit(inst);
    exit.openExit();
    ticket(exit);
    const Visit v = Visits(inst).all().first();
    QCOMPARE(v.dateIn, QDate(2026, 12, 12));
    QCOMPARE(v.dateOut, QDate(2026, 12, 12));
    QCOMPARE(v.timeOut, QTime(23, 59, 59));
}

void TicketsTest::logoLine() {
    Installation inst;
    Kiosk g(inst);
    // With the logo field empty, the entry ticket keeps the text its design gives the qrlbl_logo
    // label.
    child<QLineEdit>(g.console, "e_logo")->clear();
    g.openEntry();
    ticket(g);
    const QString defaultLogo = EntryTicket::design().label(QStringLiteral("qrlbl_logo"))->text;
    QCOMPARE(g.program->entryTicket()->caption(QStringLiteral("qrlbl_logo")), defaultLogo);
    g.t->idleAfterTicket();
    child<QLineEdit>(g.console, "e_logo")->setText(QStringLiteral("Мойка «Лавена»"));
    ticket(g, QStringLiteral("89160000001"));
    QCOMPARE(g.program->entryTicket()->caption(QStringLiteral("qrlbl_logo")),
             QStringLiteral("Мойка «Лавена»"));
    g.t->idleAfterTicket();
    // Clearing the field a second time does not bring the design's text back.
    child<QLineEdit>(g.console, "e_logo")->clear();  // an empty logo keeps the last one
    ticket(g, QStringLiteral("89160000002"));
    QCOMPARE(g.program->entryTicket()->caption(QStringLiteral("qrlbl_logo")),
             QStringLiteral("Мойка «Лавена»"));
}

void TicketsTest::printerFailureAfterTheVisitIsStored() {
    // A printer whose every print throws, used to check that the visit is settled before printing
    // fails.
    struct BrokenPrinter : PrintOutput {
        PrintResult print(const Layout&) override { throw std::runtime_error("Printer out of paper"); }
    } broken;
    Installation inst;
    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(9, 0)));
    Kiosk entry(inst);
    entry.openEntry();
    ticket(entry);

    // A second Program shares the installation's services except for the printer.
    Services s = inst.services();
    s.printer = &broken;
    Program program(s);
    // The terminal is given a fixed 1024×768 work area.
    program.terminal()->workArea = []() { return QRect(0, 0, 1024, 768); };
    child<QCheckBox>(program.console(), "cb_print")->setChecked(true);
    // This program is opened through its console's SCButton7, and the Kiosk below is pointed at
    // its console and terminal so ticket() drives it.
    child<QPushButton>(program.console(), "SCButton7")->click();
    Kiosk exit(inst);
    // The Kiosk's own program is released so only the program with the broken printer handles the
    // exit.
    exit.program.reset();
    exit.console = program.console();
    exit.t = program.terminal();
    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(9, 20)));
    ticket(exit);
    // No box before the customer: the amount is on the screen, and the console says which ticket.
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QVERIFY(child<QLabel>(exit.t, "Label_ticket")->isVisible());
    // 9:00 to 9:20 is 20 minutes, 5 free, so 15 × 10 = 150, shown on the terminal together with a
    // note that the ticket was not printed.
    QCOMPARE(
        child<QLabel>(exit.t, "Label_ticket")->text(),
        QStringLiteral(
            "20 мин., бесплатно 5 мин.\nИтого: 150 руб.\nТалон не напечатан, обратитесь к администратору"));
    // The console's tooltip names the ticket kind, the phone, the exit time and the exception's
    // message.
    QCOMPARE(child<QLabel>(exit.console, "Label_notprinted")->toolTip(),
             QStringLiteral("Талон выезда 89161234567 от 09:20:00 не напечатан: Printer out of paper"));
    // The visit is closed even though printing threw.
    QVERIFY(!Visits(inst).all().first().isOpen());
    QVERIFY(child<QTimer>(exit.t, "Timer1")
                ->isActive());  // the terminal still returns to idle, after twice the message time
    // se_time1 is in seconds; while the failure message shows, Timer1 waits twice that long, and
    // back at idle it returns to the single time.
    const int messageMs = child<SpinField>(exit.console, "se_time1")->value() * 1000;
    QCOMPARE(child<QTimer>(exit.t, "Timer1")->interval(), 2 * messageMs);
    exit.t->idleAfterTicket();
    QVERIFY(!child<QLabel>(exit.t, "Label_ticket")->isVisible());
    QCOMPARE(child<QTimer>(exit.t, "Timer1")->interval(), messageMs);
}

void TicketsTest::aRegularIsToldOfTheBonusOnScreenAndTickets() {
    // Every second visit within 30 days earns ten free minutes; the customer was here yesterday.
    Installation inst;
    SiteSettings(inst.dir()).setLoyalty(LoyaltyRule{true, 2, 30, Bonus{BonusKind::Minutes, 10}});
    {
        Store store;
        store.open(inst.dbPath());
        // A settled visit yesterday makes today's the second within 30 days, which meets the
        // loyalty rule set above.
        const qint64 id = store.enterVisit(QDate(2026, 12, 11), QTime(9, 0), kPhone, SelfServicePost, 1);
        store.settleVisit(id, QDate(2026, 12, 11), QTime(9, 20), QStringLiteral("10"));
    }
    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
    Kiosk entry(inst);
    child<QCheckBox>(entry.console, "cb_print")->setChecked(true);
    entry.openEntry();
    ticket(entry);
    // The bonus hint appears both on the entry screen and on the printed entry ticket, and is
    // hidden again at idle.
    const QString hint = QStringLiteral("Бонус при выезде: 10 минут в подарок");
    QLabel* bonus = child<QLabel>(entry.t, "Label_bonus");
    QVERIFY(bonus->isVisible());
    QCOMPARE(bonus->text(), hint);
    QVERIFY2(test::pdfLines(inst.printer.written().last()).contains(hint),
             qPrintable(test::pdfLines(inst.printer.written().last()).join(u'|')));
    entry.t->idleAfterTicket();
    QVERIFY(!bonus->isVisible());

    // 20 minutes with 5 + 10 free at 10 a minute.
    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(10, 20, 0)));
    Kiosk exit(inst);
    child<QCheckBox>(exit.console, "cb_print")->setChecked(true);
    exit.openExit();
    ticket(exit);
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QLabel* greeting = child<QLabel>(exit.t, "Label_bonus");
    QVERIFY(greeting->isVisible());
    QCOMPARE(greeting->text(),
             QStringLiteral("Спасибо, что вы с нами! Это ваш 2-й визит за 30 дней: 10 минут в подарок"));
    // Lines are joined with spaces, so a phrase broken over two printed lines still matches.
    const QString printed = test::pdfLines(inst.printer.written().last()).join(u' ');
    QVERIFY2(printed.contains(QStringLiteral("2-й визит за 30 дней")), qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral("Итого: 50")), qPrintable(printed));
    exit.t->idleAfterTicket();
    QVERIFY(!greeting->isVisible());
}

void TicketsTest::freeMinutesBeingTypedCountAsTheTicketSays() {
    // Staff emptied the free minutes at the exit console and have not left the field when a car
    // leaves: the fare, the stored charge and the ticket all count the same free minutes.
    Installation inst;
    Kiosk entry(inst);
    entry.openEntry();
    ticket(entry);

    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(10, 10)));
    Kiosk exit(inst);
    auto* freeMinutes = child<SpinField>(exit.console, "se_intime");
    // The field is set to 5 and then its editor emptied, so the spin box's value and its visible
    // text differ when the car leaves.
    freeMinutes->setValue(5);
    freeMinutes->findChild<QLineEdit*>()->clear();  // half typed: the field still holds 5
    child<QCheckBox>(exit.console, "cb_print")->setChecked(true);
    exit.openExit();
    ticket(exit);

    const QStringList lines = test::pdfLines(inst.printer.written().last());
    Store store;
    store.open(inst.dbPath());
    // The charge stored for the visit supplies the expected free minutes and amount, so whatever
    // the exit counted, the PDF must print those same numbers.
    const std::optional<Charge> charge = store.charge(Visits(inst).all().first().id);
    QVERIFY(charge);
    QVERIFY2(lines.contains(QStringLiteral("10 мин. ,бесплатно %1мин.").arg(charge->freeMinutes)),
             qPrintable(lines.join(u'|')));
    QVERIFY2(lines.contains(QStringLiteral("Итого: ") + charge->amount.toText()),
             qPrintable(lines.join(u'|')));
}

QTEST_MAIN(TicketsTest)
#include "test_tickets.moc"
