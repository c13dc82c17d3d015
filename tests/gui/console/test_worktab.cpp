// The work tab's refresh: the two lists, free self-service posts, the operator post and the takings.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <random>

#include "gui/widgets/spinfield.h"
#include "gui/widgets/textgrid.h"
#include "store/store.h"
#include "support/fixture.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;

namespace {

// Runs one program and opens a Store of its own on the same database file, so visits can be
// written without the program knowing. refresh() clicks SCButton5, which makes the console reread
// the database.
struct Day {
    explicit Day(Installation& inst) : inst(inst) {
        program = inst.start();
        c = program->console();
        store.open(inst.dbPath());
    }
    // Each call makes a new phone: "8916" followed by the counter padded to seven digits, so the
    // first visit is 89160000001. Self-service visits get tariff 1 and operator visits tariff 2.
    // An invalid day means today by the installation clock.
    qint64 enter(const QTime& in, PostType post = SelfServicePost, const QDate& day = {}) {
        return store.enterVisit(day.isValid() ? day : inst.clock.today(), in,
                                QStringLiteral("8916%1").arg(++phones, 7, 10, QLatin1Char('0')), post,
                                post == SelfServicePost ? 1 : 2);
    }
    // Enters a visit and settles it at once, today at out with the given price. The visit uses up
    // a phone number like any other.
    void served(const QTime& in, const QTime& out, const QString& price, PostType post = SelfServicePost) {
        store.settleVisit(enter(in, post), inst.clock.today(), out, price);
    }
    void refresh() { child<QPushButton>(c, "SCButton5")->click(); }

    Installation& inst;
    std::unique_ptr<Program> program;
    OperatorConsole* c = nullptr;
    Store store;
    int phones = 0;
};

}  // namespace

class WorkTabTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void listsShownRightAfterStartUp();
    void controlsTakeTheirDrawnPlaces_data();
    void controlsTakeTheirDrawnPlaces();
    void listsShowTodayOnly();
    void freePosts_data();
    void freePosts();
    void operatorPostStaysBusyUntilFreedByHand();
    void cashTotal_data();
    void cashTotal();
    void tariffEditedLaterKeepsTheTotal();
    void unreadablePriceIsReported();
    void firstUnreadablePriceInListOrder();
    void pickedVisitStaysPickedWhileTheGatesWork();
    void keptListsMatchAFullReadAfterEveryStep();
};

void WorkTabTest::listsShownRightAfterStartUp() {
    // A console started alone, with no gate to open, shows the day as it stands: staff need not
    // press "Обновить списки" to see the free posts and the takings.
    Installation inst;
    {
        Store store;
        store.open(inst.dbPath());
        const QDate today = inst.clock.today();
        // Two self-service visits are entered, and the one from 7:00 leaves at 7:20 at price 10.
        // That gives one row in each list and takings of 20 minutes × 10 = 200. One post is busy,
        // so the free count is one less than the posts spin.
        store.enterVisit(today, QTime(8, 0), QStringLiteral("89160000001"), SelfServicePost, 1);
        const qint64 left =
            store.enterVisit(today, QTime(7, 0), QStringLiteral("89160000002"), SelfServicePost, 1);
        store.settleVisit(left, today, QTime(7, 20), QStringLiteral("10"));
    }
    Day d(inst);
    QCOMPARE(child<TextGrid>(d.c, "ncgrd_in")->rows(), 1);
    QCOMPARE(child<TextGrid>(d.c, "ncgrd_out")->rows(), 1);
    QCOMPARE(child<QLabel>(d.c, "Label4")->text(), QStringLiteral("200"));
    QCOMPARE(child<SpinField>(d.c, "se_freepostov")->value(), child<SpinField>(d.c, "se_posts")->value() - 1);
    QCOMPARE(child<QComboBox>(d.c, "cbb_post1")->currentText(), QStringLiteral("Свободен"));
    QVERIFY(d.program->state.postsFree);
}

// The rectangles are positions inside GroupBox1, in that box's coordinates.
void WorkTabTest::controlsTakeTheirDrawnPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::newRow("free posts caption") << QStringLiteral("SCLabel1") << QRect(24, 40, 401, 17);
    QTest::newRow("free posts") << QStringLiteral("se_freepostov") << QRect(440, 32, 41, 33);
    QTest::newRow("operator post caption") << QStringLiteral("SCLabel2") << QRect(24, 96, 329, 17);
    QTest::newRow("in service heading") << QStringLiteral("SCLabel6") << QRect(136, 200, 201, 17);
    QTest::newRow("served heading") << QStringLiteral("SCLabel7") << QRect(696, 200, 201, 17);
    QTest::newRow("cash caption") << QStringLiteral("Label3") << QRect(576, 528, 160, 29);
}

void WorkTabTest::controlsTakeTheirDrawnPlaces() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    Installation inst;
    Day d(inst);
    const QWidget* w = child<QGroupBox>(d.c, "GroupBox1")->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), place);
    d.refresh();  // a refresh leaves them where they are
    QCOMPARE(w->geometry(), place);
}

void WorkTabTest::listsShowTodayOnly() {
    Installation inst;
    // The clock is set 30 seconds before midnight, so a visit at 23:59:10 belongs to today and a
    // visit dated the 11th belongs to yesterday.
    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(23, 59, 30)));
    Day d(inst);
    d.enter(QTime(23, 59, 10));  // just before midnight: today's local date
    d.enter(QTime(9, 0), OperatorPost);
    d.enter(QTime(10, 0), SelfServicePost, QDate(2026, 12, 11));  // yesterday, still open
    // The served visit is the fourth one entered, so its phone ends in 4.
    d.served(QTime(9, 5, 3), QTime(9, 30), QStringLiteral("12,5"));
    d.refresh();

    // Only today's two open visits are listed. Yesterday's visit is left out even though it was
    // never settled.
    QCOMPARE(child<TextGrid>(d.c, "ncgrd_in")->rows(), 2);
    QCOMPARE(child<TextGrid>(d.c, "ncgrd_in")->cell(0, 0), QStringLiteral("23:59:10"));
    QCOMPARE(child<TextGrid>(d.c, "ncgrd_in")->cell(1, 0), QStringLiteral("89160000001"));
    QCOMPARE(child<TextGrid>(d.c, "ncgrd_in")->cell(2, 1), QStringLiteral("1"));
    QCOMPARE(child<TextGrid>(d.c, "ncgrd_in")->cell(3, 1), QStringLiteral("2"));
    QCOMPARE(child<TextGrid>(d.c, "ncgrd_out")->rows(), 1);
    const QStringList served = {QStringLiteral("9:05:03"), QStringLiteral("89160000004"),
                                QStringLiteral("9:30:00"), QStringLiteral("0"),
                                QStringLiteral("1"),       QStringLiteral("12,5")};
    for (int col = 0; col < 6; ++col) {
        const QString cell = child<TextGrid>(d.c, "ncgrd_out")->cell(col, 0);
        // The long time format of the locale may or may not pad the hour.
        QVERIFY2(cell == served[col] || cell == QLatin1Char('0') + served[col], qPrintable(cell));
    }
}

// The columns are the posts spin value, the open self-service visits, the expected free count and
// the postsFree flag. The free count is posts minus open self-service visits, with no clamping: 4
// − 1 = 3, 2 − 2 = 0 and 2 − 3 = −1.
void WorkTabTest::freePosts_data() {
    QTest::addColumn<int>("posts");
    QTest::addColumn<int>("openSelfService");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("free");
    QTest::newRow("free") << 4 << 1 << 3 << true;
    QTest::newRow("last post taken") << 2 << 2 << 0 << false;
    QTest::newRow("more cars than posts") << 2 << 3 << -1 << false;
    QTest::newRow("no posts configured") << 0 << 0 << 0 << false;
}

void WorkTabTest::freePosts() {
    QFETCH(int, posts);
    QFETCH(int, openSelfService);
    QFETCH(int, shown);
    QFETCH(bool, free);
    Installation inst;
    Day d(inst);
    child<SpinField>(d.c, "se_posts")->setValue(posts);
    for (int i = 0; i < openSelfService; ++i)
        d.enter(QTime(8, i));
    // The open operator visit and the settled visit must not lower the free count.
    d.enter(QTime(8, 30), OperatorPost);                        // not a self-service post
    d.served(QTime(7, 0), QTime(7, 20), QStringLiteral("10"));  // left already
    d.refresh();
    QCOMPARE(child<SpinField>(d.c, "se_freepostov")->value(), shown);
    QCOMPARE(d.program->state.postsFree, free);
}

// Index 1 of cbb_post1 means busy and index 0 means free. Settling the operator visit leaves the
// post busy, and only setting index 0 by hand frees it.
void WorkTabTest::operatorPostStaysBusyUntilFreedByHand() {
    Installation inst;
    Day d(inst);
    const qint64 id = d.enter(QTime(9, 0), OperatorPost);
    d.refresh();
    QCOMPARE(child<QComboBox>(d.c, "cbb_post1")->currentIndex(), 1);
    d.store.settleVisit(id, inst.clock.today(), QTime(9, 40), QStringLiteral("15"));
    d.refresh();
    QCOMPARE(child<QComboBox>(d.c, "cbb_post1")->currentIndex(), 1);
    child<QComboBox>(d.c, "cbb_post1")->setCurrentIndex(0);
    d.refresh();
    QCOMPARE(child<QComboBox>(d.c, "cbb_post1")->currentIndex(), 0);
}

// Each entry is "in out price", and "-" stands for an empty price. The total is whole minutes
// times price. For "exact minutes", 10 × 2,5 = 25, and 4 min 40 s counts as 4 × 1,25 = 5, giving
// 30. An empty price adds 0, so 3 × 0,3333 = 0,9999.
void WorkTabTest::cashTotal_data() {
    QTest::addColumn<QStringList>("visits");  // "in out price"
    QTest::addColumn<QString>("total");
    QTest::newRow("none served") << QStringList{} << QStringLiteral("0");
    // Free minutes are not deducted here: 7 minutes at 10 add 70.
    QTest::newRow("seven minutes at 10") << QStringList{"10:00:00 10:07:00 10"} << QStringLiteral("70");
    QTest::newRow("exact minutes") << QStringList{"10:00:00 10:10:00 2,5", "10:00:30 10:05:10 1,25"}
                                   << QStringLiteral("30");
    QTest::newRow("empty price counts 0")
        << QStringList{"10:00:00 10:10:00 -", "11:00:00 11:03:00 0,3333"} << QStringLiteral("0,9999");
}

void WorkTabTest::cashTotal() {
    QFETCH(QStringList, visits);
    QFETCH(QString, total);
    Installation inst;
    Day d(inst);
    for (const QString& v : visits) {
        // Times are read with QTime's default text format, so each one needs hours, minutes and
        // seconds.
        const QStringList p = v.split(u' ');
        d.served(QTime::fromString(p[0]), QTime::fromString(p[1]),
                 p[2] == QLatin1String("-") ? QString() : p[2]);
    }
    d.refresh();
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QCOMPARE(child<QLabel>(d.c, "Label4")->text(), total);
}

// The visit was settled at 10. Changing the tariff's price to 99 afterwards leaves the total at 7
// × 10 = 70, because the total uses the visit's own price.
void WorkTabTest::tariffEditedLaterKeepsTheTotal() {
    Installation inst;
    Day d(inst);
    d.served(QTime(10, 0), QTime(10, 7), QStringLiteral("10"));
    d.store.changeTariffs(QStringLiteral("Самообслуживание"), QStringLiteral("Самообслуживание"),
                          QStringLiteral("99"));
    d.refresh();
    QCOMPARE(child<QLabel>(d.c, "Label4")->text(), QStringLiteral("70"));
}

// With three posts and one open visit, two posts are free. The unreadable price gives one box
// naming "abc", but the lists and the free count are refreshed anyway.
void WorkTabTest::unreadablePriceIsReported() {
    Installation inst;
    Day d(inst);
    child<SpinField>(d.c, "se_posts")->setValue(3);
    d.served(QTime(10, 0), QTime(10, 7), QStringLiteral("abc"));
    d.enter(QTime(11, 0));
    d.refresh();
    QCOMPARE(inst.dialogs.errors.size(), 1);
    QVERIFY2(inst.dialogs.errors.first().contains(QStringLiteral("abc")),
             qPrintable(inst.dialogs.errors.first()));
    // Everything before the takings is up to date.
    QCOMPARE(child<TextGrid>(d.c, "ncgrd_in")->rows(), 1);
    QCOMPARE(child<TextGrid>(d.c, "ncgrd_out")->rows(), 1);
    QCOMPARE(child<SpinField>(d.c, "se_freepostov")->value(), 2);
    QVERIFY(d.program->state.postsFree);
}

void WorkTabTest::firstUnreadablePriceInListOrder() {
    // The instance's own exits are added to the kept total one by one, the later key first here;
    // the box still names the first price in the list's order that is not a number, as a full read does.
    Installation inst;
    auto program = inst.start();
    OperatorConsole& c = *program->console();
    const QDate today = inst.clock.today();
    const qint64 first =
        program->site().store().enterVisit(today, QTime(9, 0), QStringLiteral("89160000001"), SelfServicePost, 1);
    const qint64 second =
        program->site().store().enterVisit(today, QTime(9, 1), QStringLiteral("89160000002"), SelfServicePost, 1);
    // Both visits are open at the first refresh. Each later refresh follows one settle and must
    // add exactly one box: the first names "xyz", and the second names "abc" even though "xyz" is
    // still in the list.
    child<QPushButton>(&c, "SCButton5")->click();
    program->site().store().settleVisit(second, today, QTime(9, 30), QStringLiteral("xyz"));
    child<QPushButton>(&c, "SCButton5")->click();
    program->site().store().settleVisit(first, today, QTime(9, 31), QStringLiteral("abc"));
    child<QPushButton>(&c, "SCButton5")->click();
    QCOMPARE(inst.dialogs.errors.size(), 2);
    QVERIFY2(inst.dialogs.errors.at(0).contains(QStringLiteral("xyz")),
             qPrintable(inst.dialogs.errors.at(0)));
    QVERIFY2(inst.dialogs.errors.at(1).contains(QStringLiteral("abc")),
             qPrintable(inst.dialogs.errors.at(1)));
    QCOMPARE(child<TextGrid>(&c, "ncgrd_out")->rows(), 2);
}

// The visit is entered through the program's own store, so each refresh has to fold these changes
// into the lists it keeps. Here the phones are "8916000000" followed by i, from 89160000000 to
// 89160000002.
void WorkTabTest::pickedVisitStaysPickedWhileTheGatesWork() {
    // Staff pick a visit (to print its ticket again) while this instance's gate lets cars in and out.
    Installation inst;
    auto program = inst.start();
    OperatorConsole& c = *program->console();
    Store& store = program->site().store();
    const QDate today = inst.clock.today();
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i)
        ids << store.enterVisit(today, QTime(9, i), QStringLiteral("8916000000%1").arg(i), SelfServicePost,
                                1);
    child<QPushButton>(&c, "SCButton5")->click();
    // The visit 89160000000 leaves, so the in-service list holds 89160000001 and 89160000002.
    store.settleVisit(ids[0], today, QTime(9, 30), QStringLiteral("10"));
    child<QPushButton>(&c, "SCButton5")->click();
    child<TextGrid>(&c, "ncgrd_in")->setCurrentRow(1);   // 89160000002
    child<TextGrid>(&c, "ncgrd_out")->setCurrentRow(0);  // 89160000000
    // Reads the phone column of a grid's current row. The checks below expect the selection to
    // follow the same visit, not the same row index.
    const auto picked = [](const TextGrid* grid) { return grid->cell(1, grid->currentRow()); };

    store.enterVisit(today, QTime(9, 40), QStringLiteral("89160000003"), SelfServicePost, 1);
    child<QPushButton>(&c, "SCButton5")->click();
    QCOMPARE(picked(child<TextGrid>(&c, "ncgrd_in")), QStringLiteral("89160000002"));
    store.settleVisit(ids[1], today, QTime(9, 45), QStringLiteral("10"));  // the row above it leaves
    child<QPushButton>(&c, "SCButton5")->click();
    QCOMPARE(child<TextGrid>(&c, "ncgrd_in")->rows(), 2);
    QCOMPARE(picked(child<TextGrid>(&c, "ncgrd_in")), QStringLiteral("89160000002"));
    QCOMPARE(picked(child<TextGrid>(&c, "ncgrd_out")), QStringLiteral("89160000000"));
    QCOMPARE(child<TextGrid>(&c, "ncgrd_out")->rows(), 2);
}

namespace {

// What the work tab shows, cell by cell.
QStringList shown(const OperatorConsole& c) {
    // Turns both grids into text: a row count for each, then every row with its cells joined by
    // "|", then one line with the free count and the total. A failed QCOMPARE then shows the first
    // line that differs.
    QStringList out;
    for (const TextGrid* g : {child<TextGrid>(&c, "ncgrd_in"), child<TextGrid>(&c, "ncgrd_out")}) {
        out << QStringLiteral("rows %1").arg(g->rows());
        for (int r = 0; r < g->rows(); ++r) {
            QStringList row;
            for (int col = 0; col < g->cells()->columnCount(); ++col)
                row << g->cell(col, r);
            out << row.join(u'|');
        }
    }
    out << QStringLiteral("free %1, total %2")
               .arg(child<SpinField>(&c, "se_freepostov")->value())
               .arg(child<QLabel>(&c, "Label4")->text());
    return out;
}

}  // namespace

// The fixed seed makes every failure repeat with the same steps. Each of the 120 steps lets a
// random gate enter a visit (5 in 10), settle one (4 in 10) or move the clock an hour (1 in 10).
// Step 59 moves the clock a whole day instead, and every step adds up to 299 seconds more.
void WorkTabTest::keptListsMatchAFullReadAfterEveryStep() {
    // Two gates' instances on one database enter and settle visits at random; after every step the
    // lists each keeps in memory show what a fresh instance reading everything shows.
    Installation inst;
    auto gateA = inst.start();
    auto gateB = inst.start();
    std::mt19937 random(20261212);
    QStringList phones;
    for (int step = 0; step < 120; ++step) {
        Program& actor = random() % 2 ? *gateA : *gateB;
        Store& store = actor.site().store();
        const int action = int(random() % 10);
        // A visit is also entered when nothing is open, so the settle branch never picks from an
        // empty list.
        if (action < 5 || phones.isEmpty()) {
            const QString phone = QStringLiteral("8916%1").arg(step, 7, 10, QLatin1Char('0'));
            store.enterVisit(inst.clock.today(), inst.clock.now().time(), phone,
                             random() % 4 ? SelfServicePost : OperatorPost, 1);
            phones << phone;
        } else if (action < 9) {
            // takeAt removes the phone, so no visit is settled twice. After the date changes,
            // openVisitOf may find nothing for today, and the step then only moves the clock.
            const QString phone = phones.takeAt(qsizetype(random() % phones.size()));
            // The empty and fractional prices make the total comparison cover the
            // empty-counts-zero rule and the four-digit sums.
            static const QStringList prices{QStringLiteral("12,5"), QStringLiteral("0,3333"), QString(),
                                            QStringLiteral("7")};
            if (const std::optional<Visit> v = store.openVisitOf(phone, inst.clock.today()))
                store.settleVisit(v->id, inst.clock.today(), inst.clock.now().time(),
                                  prices.at(qsizetype(random() % prices.size())));
        } else {
            inst.clock.advance(step == 59 ? 24 * 3600 : 3600);  // once across to the next day
        }
        inst.clock.advance(qint64(random() % 300));
        // The acting gate refreshes only one step in three, so its kept lists sometimes have
        // several unseen changes to fold in at once.
        if (random() % 3 == 0)
            actor.console()->refreshLists();

        // A fresh instance each step is the reference: it reads everything from the database.
        auto fresh = inst.start();
        fresh->console()->refreshLists();
        // gateA is refreshed right before the comparison, so both instances reflect the same
        // database state.
        gateA->console()->refreshLists();
        QCOMPARE(shown(*gateA->console()), shown(*fresh->console()));
        QCOMPARE(gateA->state.postsFree, fresh->state.postsFree);
        // The operator post stays busy until the operator frees it by hand, so only "busy" carries over.
        if (child<QComboBox>(fresh->console(), "cbb_post1")->currentIndex() == 1)
            QCOMPARE(child<QComboBox>(gateA->console(), "cbb_post1")->currentIndex(), 1);
    }
    // Every price in the list is empty or a number, so no error box may appear in any step.
    QVERIFY(inst.dialogs.errors.isEmpty());
}

QTEST_MAIN(WorkTabTest)
#include "test_worktab.moc"
