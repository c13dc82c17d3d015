// Tickets on a real print server: the tests' own cupsd (cups_server.sh) with one queue that keeps
// each job as a PDF file. The printer's state, tickets the printer refuses, and reprints.

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "gui/terminal/gate.h"
#include "gui/widgets/textgrid.h"
#include "io/printqueue.h"
#include "print/tickets.h"
#include "store/store.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;
using lavena::test::Kiosk;

namespace {

// The customer's number for most tickets; ticket() keys it in without its first character, so
// "89161234567" is typed as "9161234567".
const QString kPhone = QStringLiteral("89161234567");

// The folder the test queue writes each finished job into as a job-*.pdf file; initTestCase
// refuses to run when it is empty.
QString out() {
    return qEnvironmentVariable("CUPS_TEST_OUT");
}
// The queue's name, passed as the only argument to the cups commands and to lpadmin.
QString queueName() {
    return qEnvironmentVariable("CUPS_TEST_QUEUE");
}

// The jobs the queue has printed so far, oldest first.
QStringList printedJobs() {
    // QDir::Time lists the newest file first and QDir::Reversed turns that round, so last() is the
    // job printed most recently and the size counts all jobs so far.
    QStringList jobs;
    const QFileInfoList files =
        QDir(out()).entryInfoList({QStringLiteral("job-*.pdf")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& f : files)
        jobs << f.absoluteFilePath();
    return jobs;
}

// Runs a CUPS command on the test queue ("cupsreject", "cupsenable", ...).
void cups(const QString& command) {
    // QProcess::execute returns the command's exit code, and 0 means it succeeded; a failed
    // QCOMPARE here returns only from this helper, though the test is already marked failed.
    QCOMPARE(QProcess::execute(command, {queueName()}), 0);
}

// A gate printing on the test server, its fallback folder in the installation.
struct PrintingGate {
    // The working directory is changed before anything is built and restored by the destructor;
    // printOutput and printQueue are set on inst before the Kiosk is made from it.
    explicit PrintingGate(Installation& inst) : previous(QDir::currentPath()) {
        QDir::setCurrent(inst.dir());
        output = std::make_unique<DefaultPrinterOutput>(inst.clock, queue);
        output->setFollowTime(10000, 50);
        inst.printOutput = output.get();
        inst.printQueue = &queue;
        gate = std::make_unique<Kiosk>(inst);
        child<QCheckBox>(gate->console, "cb_print")->setChecked(true);
    }
    ~PrintingGate() { QDir::setCurrent(previous); }
    // Touches SCButton5, types the phone without its first character, then touches SCButton12; the
    // default is kPhone.
    void ticket(const QString& phone = kPhone) {
        gate->touch(child<QPushButton>(gate->t, "SCButton5"));
        gate->digits(phone.mid(1));
        gate->touch(child<QPushButton>(gate->t, "SCButton12"));
    }
    // Clicks the console's SCButton5 and then reads Label_printer; the tests compare it with the
    // Russian status texts.
    QString status() const {
        child<QPushButton>(gate->console, "SCButton5")->click();
        return child<QLabel>(gate->console, "Label_printer")->text();
    }

    // Members are built in this order, so queue exists before output is given it, and output
    // exists before gate; they are destroyed in reverse, after the destructor body has restored
    // the old directory.
    QString previous;
    CupsPrintQueue queue;
    std::unique_ptr<DefaultPrinterOutput> output;
    std::unique_ptr<Kiosk> gate;
};

}  // namespace

class PrintingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void printerStates_data();
    void printerStates();
    void ticketIsOne80mmPage();
    void ticketTheQueueDoesNotPrint_data();
    void ticketTheQueueDoesNotPrint();
    void noPrinterKeepsTicketAsPdf();
    void reprintOfExitTicketIsMarkedCopy();
};

// The Russian locale makes the compared status texts and numbers come out as the tests expect; an
// absolute CUPS_SERVER is a socket path, the tests' own server.
void PrintingTest::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QVERIFY2(!out().isEmpty() && qEnvironmentVariable("CUPS_SERVER").startsWith(u'/'),
             "run this test through tests/print/cups_server.sh");
}

// The condition column holds the enum as an int, and reasons is one comma-separated string; an
// empty one splits into no reasons at all.
void PrintingTest::printerStates_data() {
    QTest::addColumn<int>("ippState");
    QTest::addColumn<bool>("accepting");
    QTest::addColumn<QString>("reasons");
    QTest::addColumn<int>("condition");
    const auto row = [](const char* name, int state, bool accepting, const char* reasons,
                        PrinterCondition c) {
        QTest::newRow(name) << state << accepting << QString::fromLatin1(reasons) << int(c);
    };
    row("idle", kPrinterIdle, true, "none", PrinterCondition::Ready);
    row("printing", kPrinterProcessing, true, "", PrinterCondition::Ready);
    row("paused", kPrinterStopped, true, "paused", PrinterCondition::Stopped);
    row("rejecting", kPrinterIdle, false, "none", PrinterCondition::NotAccepting);
    // Paper trouble outranks the stopped state: the expected condition is NoPaper, not Stopped.
    row("out of paper while stopped", kPrinterStopped, true, "media-empty-error,paused",
        PrinterCondition::NoPaper);
    row("paper needed", kPrinterIdle, true, "media-needed", PrinterCondition::NoPaper);
    // The -warning and -report suffixes do not make the printer unready, while -error and the
    // plain media-needed do.
    row("paper low is only a warning", kPrinterIdle, true, "media-low-warning", PrinterCondition::Ready);
    row("empty report is only a warning", kPrinterIdle, true, "media-empty-report", PrinterCondition::Ready);
    row("jam", kPrinterProcessing, true, "media-jam-error", PrinterCondition::PaperJam);
    row("offline", kPrinterIdle, true, "offline-report,offline", PrinterCondition::Offline);
    row("cover open", kPrinterIdle, true, "cover-open-error", PrinterCondition::Fault);
    // Stopped outranks not accepting when both hold.
    row("stopped and rejecting", kPrinterStopped, false, "paused", PrinterCondition::Stopped);
}

// Besides the row's condition, a reason of "none" is never kept, and a printer with no name is
// NotFound whatever its state.
void PrintingTest::printerStates() {
    QFETCH(int, ippState);
    QFETCH(bool, accepting);
    QFETCH(QString, reasons);
    QFETCH(int, condition);
    const PrinterState s =
        classifyPrinter(QStringLiteral("p"), ippState, accepting, reasons.split(u',', Qt::SkipEmptyParts));
    QCOMPARE(int(s.condition), condition);
    QVERIFY(!s.reasons.contains(QStringLiteral("none")));
    QCOMPARE(int(classifyPrinter(QString(), kPrinterIdle, true, {}).condition),
             int(PrinterCondition::NotFound));
}

// The count is taken before the ticket, so exactly one new job proves this ticket printed once.
void PrintingTest::ticketIsOne80mmPage() {
    Installation inst;
    PrintingGate g(inst);
    QCOMPARE(g.status(), QStringLiteral("Принтер готов"));
    const int before = printedJobs().size();
    g.gate->openEntry();
    g.ticket();

    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QVERIFY(!child<QLabel>(g.gate->t, "Label_ticket")->isVisible());
    QVERIFY(child<QLabel>(g.gate->console, "Label_notprinted")->text().isEmpty());
    const QStringList jobs = printedJobs();
    QCOMPARE(jobs.size(), before + 1);  // the job was completed before the print button returned
    const QString info = test::pdfInfo(jobs.last());
    // 80 mm is 80 / 25.4 * 72 = 226.77 pt and 76.46 mm is 216.74 pt, so the pattern accepts 226 or
    // 227 by 216 or 217 with any fraction.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
    // 80 mm wide, 76.46 mm long, in points.
    QVERIFY2(info.contains(
                 QRegularExpression(QStringLiteral("Page size:\\s+22[67](\\.\\d+)? x 21[67](\\.\\d+)? pts"))),
             qPrintable(info));
    QVERIFY(test::pdfLines(jobs.last()).contains(kPhone));
}

// Each row names the command that stops the printer, the one that starts it again, and the status
// text the console should show.
void PrintingTest::ticketTheQueueDoesNotPrint_data() {
    QTest::addColumn<QString>("stop");  // what stops the printer
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("status");
    QTest::newRow("queue rejects jobs") << QStringLiteral("cupsreject") << QStringLiteral("cupsaccept")
                                        << QStringLiteral("Принтер не принимает задания");
    QTest::newRow("queue paused") << QStringLiteral("cupsdisable") << QStringLiteral("cupsenable")
                                  << QStringLiteral("Принтер остановлен");
    // The printer takes the job and stops on it, reporting an empty tray.
    QTest::newRow("out of paper") << QStringLiteral("paper-out") << QStringLiteral("cupsenable")
                                  << QStringLiteral("Нет бумаги");
}

void PrintingTest::ticketTheQueueDoesNotPrint() {
    QFETCH(QString, stop);
    QFETCH(QString, start);
    QFETCH(QString, status);
    Installation inst;
    PrintingGate g(inst);
    const QString paperOut = QDir(out()).filePath(QStringLiteral("paper-out"));
    // A file named paper-out in the output folder makes the queue report an empty tray; the status
    // is not checked yet, since the printer stops only on the job.
    if (stop == QLatin1String("paper-out")) {
        QFile f(paperOut);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        cups(stop);
        QCOMPARE(g.status(), status);
    }
    const int before = printedJobs().size();
    g.gate->openExit();
    {
        Store store;
        store.open(inst.dbPath());
        // The visit comes in at 9:40, twenty minutes before the ticket's time of 10:00:00 in the
        // tooltip, which gives the "20 мин." line below.
        store.enterVisit(inst.clock.today(), QTime(9, 40), kPhone, SelfServicePost, 1);
    }
    g.ticket();

    // The visit is settled all the same; the customer reads the amount on the screen, staff the line.
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    {
        Store store;
        store.open(inst.dbPath());
        // No visit is left open and exactly one is served, though nothing was printed.
        QVERIFY(store.openVisits(inst.clock.today()).isEmpty());
        QCOMPARE(store.servedVisits(inst.clock.today()).size(), 1);
    }
    GateTerminal& t = *g.gate->t;
    QVERIFY(child<QLabel>(&t, "Label_ticket")->isVisible());
    QCOMPARE(child<QLabel>(&t, "Label_ticket")->text(),
             QStringLiteral("20 мин., бесплатно 5 мин.\nИтого: 150 руб.\n"
                            "Талон не напечатан, обратитесь к администратору"));
    QCOMPARE(
        child<QLabel>(g.gate->console, "Label_notprinted")->toolTip(),
        QStringLiteral("Талон выезда ") + kPhone + QStringLiteral(" от 10:00:00 не напечатан: ") + status);
    QCOMPARE(child<QLabel>(g.gate->console, "Label_printer")->text(), status);
    QCOMPARE(printedJobs().size(), before);
    // The refused ticket does not come out later, when the printer is started again; the next
    // customer's ticket does, and a tray reported empty before counts as filled once it prints.
    QFile::remove(paperOut);
    cups(start);
    // The pause gives the queue time to print anything it still held; an unchanged count shows the
    // refused ticket was dropped.
    QTest::qWait(300);
    QCOMPARE(printedJobs().size(), before);
    // Brings the gate's screen back to idle so that the next customer's touches start a new
    // ticket.
    t.idleAfterTicket();
    g.gate->openEntry();
    g.ticket(QStringLiteral("89160000002"));
    QVERIFY(!child<QLabel>(&t, "Label_ticket")->isVisible());
    QCOMPARE(printedJobs().size(), before + 1);
    QCOMPARE(g.status(), QStringLiteral("Принтер готов"));
}

void PrintingTest::noPrinterKeepsTicketAsPdf() {
    // The queue is deleted for this test and re-created at its end; if a check fails before that,
    // the later tests run without it.
    QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queueName()}), 0);
    Installation inst;
    {
        // The gate lives only in this scope, so it is destroyed and the working directory restored
        // before the print folder is counted.
        PrintingGate g(inst);
        QCOMPARE(g.status(), QStringLiteral("Принтер не найден: талоны сохраняются в PDF в папке print"));
        g.gate->openEntry();
        g.ticket();
        QVERIFY(child<QLabel>(g.gate->t, "Label_ticket")->isVisible());
        QCOMPARE(child<QLabel>(g.gate->t, "Label_ticket")->text(),
                 kPhone + QStringLiteral("\nТалон не напечатан, обратитесь к администратору"));
        QVERIFY(child<QLabel>(g.gate->console, "Label_notprinted")
                    ->toolTip()
                    .startsWith(QStringLiteral("Талон въезда ") + kPhone +
                                QStringLiteral(" от 10:00:00 не напечатан: принтер не найден")));
    }
    const QStringList kept =
        QDir(inst.file(QStringLiteral("print"))).entryList({QStringLiteral("entry-ticket-*.pdf")});
    // Exactly one entry-ticket-*.pdf kept in the print folder stands for the one ticket that was
    // not printed.
    QCOMPARE(kept.size(), 1);
    // lpadmin -p -E -v re-creates and enables the queue with its file backend pointed at out(),
    // and -d makes it the default again.
    QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"),
                               {QStringLiteral("-p"), queueName(), QStringLiteral("-E"), QStringLiteral("-v"),
                                QStringLiteral("ticketfile:") + out()}),
             0);
    QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-d"), queueName()}), 0);
}

void PrintingTest::reprintOfExitTicketIsMarkedCopy() {
    Installation inst;
    PrintingGate g(inst);
    {
        Store store;
        store.open(inst.dbPath());
        // Two cars are in: kPhone leaves with an exit ticket, while 89990000001 stays in service
        // for the entry-ticket reprint.
        store.enterVisit(inst.clock.today(), QTime(9, 30), kPhone, SelfServicePost, 1);
        store.enterVisit(inst.clock.today(), QTime(9, 45), QStringLiteral("89990000001"), SelfServicePost, 1);
    }
    g.gate->openExit();
    g.ticket();
    // Counted after the exit ticket, so each reprint below adds exactly one job.
    const int before = printedJobs().size();
    OperatorConsole& c = *g.gate->console;
    c.show();
    child<QPushButton>(&c, "SCButton5")->click();

    // Nothing picked yet: staff are told to pick, nothing is printed.
    child<QPushButton>(&c, "btn_reprint")->click();
    // The one error dialog is the request to pick a row; it stays at one after the row is picked,
    // so the reprint raised no new error.
    QCOMPARE(inst.dialogs.errors.size(), 1);
    QCOMPARE(printedJobs().size(), before);

    test::clickCell(child<TextGrid>(&c, "ncgrd_out"), 1, 0);
    child<QPushButton>(&c, "btn_reprint")->click();
    QCOMPARE(inst.dialogs.errors.size(), 1);
    QStringList jobs = printedJobs();
    QCOMPARE(jobs.size(), before + 1);
    const QStringList exitLines = test::pdfLines(jobs.last());
    // The mark stands on the logo's line.
    QVERIFY2(exitLines.first().endsWith(QStringLiteral(" Копия")), qPrintable(exitLines.join(u'|')));
    // The exit came 30 minutes after the 9:30 entry, so the reprint shows "30 мин." and the fare
    // of 250.
    for (const QString& expected :
         {QStringLiteral("Выезд 12.12.2026"), kPhone, QStringLiteral("30 мин. ,бесплатно 5мин."),
          QStringLiteral("Итого: 250"), QStringLiteral("«оплатите у администратора»")}) {
        QVERIFY2(exitLines.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in: ") + exitLines.join(u'|')));
    }

    // A car still in service gets its entry ticket again.
    test::clickCell(child<TextGrid>(&c, "ncgrd_in"), 1, 0);
    child<QPushButton>(&c, "btn_reprint")->click();
    jobs = printedJobs();
    QCOMPARE(jobs.size(), before + 2);
    const QStringList entryLines = test::pdfLines(jobs.last());
    QVERIFY2(entryLines.first().endsWith(QStringLiteral(" Копия")), qPrintable(entryLines.join(u'|')));
    for (const QString& expected : {QStringLiteral("Въезд 12.12.2026 09:45"), QStringLiteral("89990000001"),
                                    QStringLiteral("Тариф 10 руб/мин.")}) {
        QVERIFY2(entryLines.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in: ") + entryLines.join(u'|')));
    }
    // The ticket forms of the gate keep their own captions: no "Копия" on the next customer's ticket.
    QVERIFY(!g.gate->program->exitTicket()->layout().label(QStringLiteral("qrlbl_copy")));
}

QTEST_MAIN(PrintingTest)
#include "test_printing.moc"
