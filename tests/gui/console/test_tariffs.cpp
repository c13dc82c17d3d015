// The tariff list on the settings tab, driven by clicks: adding, changing by description, choosing
// the current tariffs, and what survives a restart.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "gui/console/settingstab.h"
#include "gui/widgets/textgrid.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/rawsql.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;

namespace {

// Starts the installation's program with the settings tab in front. The optional prepare SQL runs
// against the database file before start, so the program reads the altered tables at start-up.
struct Console {
    explicit Console(Installation& inst, const QString& prepare = {}) {
        if (!prepare.isEmpty())
            test::rawSql(inst.dbPath(), prepare);
        program = inst.start();
        // Boxes recorded during start-up are dropped, so each test counts only the error boxes its
        // own clicks produce.
        inst.dialogs.clear();
        c = program->console();
        // Switches to the settings tab before showing the window, so the grid and fields the tests
        // click are on screen.
        child<QTabWidget>(c, "pgc1")->setCurrentWidget(child<QWidget>(c, "ts2"));
        c->show();
        (void)QTest::qWaitForWindowExposed(c);
    }
    // Clears the field first, so the typed text replaces what a row click or an earlier step left
    // there instead of being appended to it.
    void type(QLineEdit* edit, const QString& text) {
        edit->clear();
        test::typeText(edit, text);
    }
    // Reads one column of the tariff grid from top to bottom. The checks below read the price from
    // column 0, the description from column 1 and the id from column 2.
    QStringList column(int col) const {
        QStringList out;
        // The grid is looked up on every pass, so rows() reflects the grid as it stands when
        // column() is called.
        for (int r = 0; r < child<TextGrid>(c, "ncgrd3")->rows(); ++r)
            out << child<TextGrid>(c, "ncgrd3")->cell(col, r);
        return out;
    }
    std::unique_ptr<Program> program;
    OperatorConsole* c = nullptr;
};

// The work tab's red line.
QString redLine(const OperatorConsole* c) {
    return child<QLabel>(c, "Label_netdrive")->text();
}

// Opens a Store of its own on the database file instead of asking the running program, so the
// check sees what was written to the file.
QVector<Tariff> stored(const Installation& inst) {
    Store store;
    store.open(inst.dbPath());
    return store.tariffs();
}

}  // namespace

class TariffsTest : public QObject {
    Q_OBJECT
private slots:
    // With a Russian locale the comma is the decimal separator, which is why prices such as "12,5"
    // are typed and expected in the grid.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void addStoresAsTyped();
    void badPriceIsRefused_data();
    void badPriceIsRefused();
    void changeAffectsEveryRowWithTheDescription();
    void rowClickCopiesIntoFields();
    void setButtonsChooseCurrentTariffs();
    void renamedCurrentTariffStaysCurrent();
    void lineBreaksInANameSurviveARestart();
    void currentTariffsAreFoundByNameAsWritten_data();
    void currentTariffsAreFoundByNameAsWritten();
    void unknownNameWithoutASavedIdIsNamed();
    void emptyListGivesClearMessage();
    void selectedRowKeptAcrossReloads();
};

// The name is typed with blanks around it and with both kinds of quotes. The grid and the store
// must hold it trimmed, with the quotes kept exactly as typed.
void TariffsTest::addStoresAsTyped() {
    Installation inst;
    Console con(inst);
    con.type(child<QLineEdit>(con.c, "e_tarifname"), QStringLiteral("  Мойка 'Люкс' \"VIP\" "));
    con.type(child<QLineEdit>(con.c, "e_cena"), QStringLiteral("12,5"));
    child<QPushButton>(con.c, "SCButton3")->click();

    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QCOMPARE(con.column(1).last(), QStringLiteral("Мойка 'Люкс' \"VIP\""));
    QCOMPARE(con.column(0).last(), QStringLiteral("12,5"));
    // The new row gets id 3, after the two tariffs the installation starts with.
    QCOMPARE(con.column(2).last(), QStringLiteral("3"));
    QCOMPARE(stored(inst).last().description, QStringLiteral("Мойка 'Люкс' \"VIP\""));
    // The fields keep their texts, so the same tariff can be added again.
    QCOMPARE(child<QLineEdit>(con.c, "e_cena")->text(), QStringLiteral("12,5"));
    child<QPushButton>(con.c, "SCButton3")->click();
    // A second click with the same field texts adds a duplicate row: the two start-up tariffs plus
    // two added ones make four.
    QCOMPARE(stored(inst).size(), 4);
}

// Each bad price is tried through both the add button and the change button. "1,2,3" and "1e3" are
// refused like letters and a negative, and the empty string shows that a price is required.
void TariffsTest::badPriceIsRefused_data() {
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("changeInstead");
    for (const char* p : {"", "abc", "-3", "1,2,3", "1e3"}) {
        QTest::addRow("add \"%s\"", p) << QString::fromLatin1(p) << false;
        QTest::addRow("change \"%s\"", p) << QString::fromLatin1(p) << true;
    }
}

void TariffsTest::badPriceIsRefused() {
    QFETCH(QString, price);
    QFETCH(bool, changeInstead);
    Installation inst;
    Console con(inst);
    const auto before = stored(inst);
    // Selecting the first row gives the change button a tariff to act on in the change rows.
    // clickCell takes the column first, then the row.
    test::clickCell(child<TextGrid>(con.c, "ncgrd3"), 0, 0);
    con.type(child<QLineEdit>(con.c, "e_tarifname"), QStringLiteral("Новый"));
    con.type(child<QLineEdit>(con.c, "e_cena"), price);
    (changeInstead ? child<QPushButton>(con.c, "SCButton4") : child<QPushButton>(con.c, "SCButton3"))
        ->click();

    // Exactly one error box must appear, and it must name the new price field. The stored list is
    // then compared field by field to show that nothing was written.
    QCOMPARE(inst.dialogs.errors.size(), 1);
    QVERIFY2(inst.dialogs.errors.first().contains(QStringLiteral("Новая расценка")),
             qPrintable(inst.dialogs.errors.first()));
    const auto after = stored(inst);
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].description, before[i].description);
        QCOMPARE(after[i].price, before[i].price);
    }
}

// The prepare SQL adds a third row whose description equals tariff 1's. Changing that row (column
// 1, row 2) must rewrite both like-named rows and leave "Мойка оператором" and its price 15
// untouched.
void TariffsTest::changeAffectsEveryRowWithTheDescription() {
    Installation inst;
    Console con(inst, QStringLiteral("insert into ttarifs (fdescr,fcena) values ('Самообслуживание','11')"));
    QCOMPARE(child<TextGrid>(con.c, "ncgrd3")->rows(), 3);
    test::clickCell(child<TextGrid>(con.c, "ncgrd3"), 1, 2);
    con.type(child<QLineEdit>(con.c, "e_tarifname"), QStringLiteral("Самообслуживание ночь"));
    con.type(child<QLineEdit>(con.c, "e_cena"), QStringLiteral("7.5"));
    child<QPushButton>(con.c, "SCButton4")->click();

    QVERIFY(inst.dialogs.errors.isEmpty());
    QCOMPARE(con.column(1),
             (QStringList{QStringLiteral("Самообслуживание ночь"), QStringLiteral("Мойка оператором"),
                          QStringLiteral("Самообслуживание ночь")}));
    QCOMPARE(con.column(0),
             (QStringList{QStringLiteral("7.5"), QStringLiteral("15"), QStringLiteral("7.5")}));
    // The current id stays (the later of the two equal rows at start-up); the current tariff's
    // name follows, so that a save keeps it current.
    QCOMPARE(con.program->site().settings().selfServiceTariffId(), 3);
    // e_tarif0 shows the new name because it follows the current tariff's rename.
    QCOMPARE(child<QLineEdit>(con.c, "e_tarif0")->text(), QStringLiteral("Самообслуживание ночь"));
}

// Clicking column 2 of the second row still fills both the name field and the price field,
// whichever column is hit.
void TariffsTest::rowClickCopiesIntoFields() {
    Installation inst;
    Console con(inst);
    test::clickCell(child<TextGrid>(con.c, "ncgrd3"), 2, 1);
    QCOMPARE(child<QLineEdit>(con.c, "e_tarifname")->text(), QStringLiteral("Мойка оператором"));
    QCOMPARE(child<QLineEdit>(con.c, "e_cena")->text(), QStringLiteral("15"));
}

// SCButton9 makes the selected row the self-service tariff and fills e_tarif0. SCButton10 does the
// same for the operator tariff and e_tarif1. The installation starts with self-service 1 and
// operator 2, so the test swaps them.
void TariffsTest::setButtonsChooseCurrentTariffs() {
    Installation inst;
    Console con(inst);
    test::clickCell(child<TextGrid>(con.c, "ncgrd3"), 1, 1);
    child<QPushButton>(con.c, "SCButton9")->click();
    QCOMPARE(child<QLineEdit>(con.c, "e_tarif0")->text(), QStringLiteral("Мойка оператором"));
    QCOMPARE(con.program->site().settings().selfServiceTariffId(), 2);
    test::clickCell(child<TextGrid>(con.c, "ncgrd3"), 1, 0);
    child<QPushButton>(con.c, "SCButton10")->click();
    QCOMPARE(child<QLineEdit>(con.c, "e_tarif1")->text(), QStringLiteral("Самообслуживание"));
    QCOMPARE(con.program->site().settings().operatorTariffId(), 1);

    // Kept over a restart only once saved.
    auto unsaved = inst.start();
    // An instance started before saving still reads id 1. The choice lives only in the running
    // program's settings until btn_options saves it.
    QCOMPARE(unsaved->site().settings().selfServiceTariffId(), 1);
    child<QPushButton>(con.c, "btn_options")->click();
    auto saved = inst.start();
    // After the save, a fresh start sees the swapped ids.
    QCOMPARE(saved->site().settings().selfServiceTariffId(), 2);
    QCOMPARE(saved->site().settings().operatorTariffId(), 1);
}

// The first row keeps its price and is renamed "Эконом" through the change button. Its id 1 stays
// current, and the self-service field takes the new name.
void TariffsTest::renamedCurrentTariffStaysCurrent() {
    // A current tariff renamed with "Изменить" must not leave the next start without a price.
    Installation inst;
    Console con(inst);
    test::clickCell(child<TextGrid>(con.c, "ncgrd3"), 1, 0);
    con.type(child<QLineEdit>(con.c, "e_tarifname"), QStringLiteral("Эконом"));
    child<QPushButton>(con.c, "SCButton4")->click();
    QCOMPARE(con.program->site().settings().selfServiceTariffId(), 1);
    QCOMPARE(child<QLineEdit>(con.c, "e_tarif0")->text(), QStringLiteral("Эконом"));

    {
        // Not saved: lavena.ini still names the old tariff; the id of the last save keeps it current,
        // and the red line says the names differ.
        auto unsaved = inst.start();
        // The unsaved start keeps id 1 through the saved id, even though the name in lavena.ini no
        // longer matches any row.
        QCOMPARE(unsaved->site().settings().selfServiceTariffId(), 1);
        QCOMPARE(child<QLineEdit>(unsaved->console(), "e_tarif0")->text(), QStringLiteral("Эконом"));
        QVERIFY2(redLine(unsaved->console())
                     .contains(QStringLiteral("«Самообслуживание» из lavena.ini не найден")),
                 qPrintable(redLine(unsaved->console())));
    }
    // Saving writes the new name, so the next start finds it by name and the red line carries no
    // tariff warning.
    child<QPushButton>(con.c, "btn_options")->click();
    auto saved = inst.start();
    QCOMPARE(saved->site().settings().selfServiceTariffId(), 1);
    QCOMPARE(saved->site().settings().operatorTariffId(), 2);
    QVERIFY2(!redLine(saved->console()).contains(QStringLiteral("Тариф")),
             qPrintable(redLine(saved->console())));
}

void TariffsTest::lineBreaksInANameSurviveARestart() {
    // A row another program stored with a line break still resolves once the settings file holds
    // its name with a blank.
    Installation inst;
    // The raw insert stores a CR LF inside a description, which the name field does not pass
    // through. It becomes id 3, and the added tariff below becomes id 4.
    Console con(inst, QStringLiteral("insert into ttarifs (fdescr, fcena) values ('Воск\r\nгорячий', '7')"));
    // A name pasted with a line break and a tab is stored as one line.
    child<QLineEdit>(con.c, "e_tarifname")->setText(QStringLiteral("Мойка\nЛюкс\tVIP"));
    child<QLineEdit>(con.c, "e_cena")->setText(QStringLiteral("20"));
    child<QPushButton>(con.c, "SCButton3")->click();
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QCOMPARE(stored(inst).last().description, QStringLiteral("Мойка Люкс VIP"));

    // Row 3 is the added "Мойка Люкс VIP" and row 2 is the row holding the line break.
    test::clickCell(child<TextGrid>(con.c, "ncgrd3"), 1, 3);
    child<QPushButton>(con.c, "SCButton9")->click();  // the new tariff for self-service
    test::clickCell(child<TextGrid>(con.c, "ncgrd3"), 1, 2);
    child<QPushButton>(con.c, "SCButton10")->click();  // the row with the line break for the operator post
    child<QPushButton>(con.c, "btn_options")->click();
    auto again = inst.start();
    // After the save and the restart, both ids resolve from the names the settings file now holds.
    QCOMPARE(again->site().settings().selfServiceTariffId(), 4);
    QCOMPARE(again->site().settings().operatorTariffId(), 3);
}

void TariffsTest::currentTariffsAreFoundByNameAsWritten_data() {
    // The saved settings name the self-service tariff 1 and the operator's 2. A name that differs
    // in any way finds no tariff: the saved one stays current, under its own name, and the red
    // line says so.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("as written") << QStringLiteral("Самообслуживание") << true;
    QTest::newRow("a blank after it") << QStringLiteral("Самообслуживание ") << false;
    QTest::newRow("a blank before it") << QStringLiteral(" Самообслуживание") << false;
    QTest::newRow("another case") << QStringLiteral("самообслуживание") << false;
    QTest::newRow("another code page") << QStringLiteral("РЎР°РјРѕРѕР±СЃР»СѓР¶РёРІР°РЅРёРµ") << false;
}

void TariffsTest::currentTariffsAreFoundByNameAsWritten() {
    QFETCH(QString, name);
    QFETCH(bool, found);
    Installation inst;
    // The name is written into the tarifs section under key 0 and read back. A mismatch later
    // therefore comes from the lookup, not from the settings file changing the text.
    inst.settings().write_setting(QStringLiteral("tarifs"), QStringLiteral("0"), name);
    QCOMPARE(inst.settings().read_setting(QStringLiteral("tarifs"), QStringLiteral("0")), name);
    auto program = inst.start();
    // Whatever name is written, id 1 stays current and the field shows the stored tariff's own
    // name, not the name that was written.
    QCOMPARE(program->site().settings().selfServiceTariffId(), 1);
    QCOMPARE(child<QLineEdit>(program->console(), "e_tarif0")->text(), QStringLiteral("Самообслуживание"));
    // The red line mentions the fallback to tariff №1 only when the written name did not match.
    QCOMPARE(redLine(program->console()).contains(QStringLiteral("действует тариф №1 «Самообслуживание»")),
             !found);
    // No message box appears: a name mismatch is reported only on the red line.
    QVERIFY(inst.dialogs.messages.isEmpty());
}

// The saved self-service id is cleared in tsystem and the name matches nothing, so there is
// nothing to fall back on. The id is 0 and the red line says no price is set. The operator tariff
// stays at 2.
void TariffsTest::unknownNameWithoutASavedIdIsNamed() {
    Installation inst;
    test::rawSql(inst.dbPath(), QStringLiteral("update tsystem set ftarif0 = null"));
    inst.settings().write_setting(QStringLiteral("tarifs"), QStringLiteral("0"),
                                  QStringLiteral("Нет такого"));
    auto program = inst.start();
    QCOMPARE(program->site().settings().selfServiceTariffId(), 0);
    QCOMPARE(program->site().settings().operatorTariffId(), 2);
    QVERIFY2(redLine(program->console())
                 .contains(QStringLiteral("«Нет такого» не найден среди тарифов, цена не задана")),
             qPrintable(redLine(program->console())));
}

void TariffsTest::emptyListGivesClearMessage() {
    Installation inst;
    // All tariffs are deleted before start, so the grid is empty from the first frame.
    Console con(inst, QStringLiteral("delete from ttarifs"));
    QCOMPARE(child<TextGrid>(con.c, "ncgrd3")->rows(), 0);
    con.type(child<QLineEdit>(con.c, "e_tarifname"), QStringLiteral("X"));
    con.type(child<QLineEdit>(con.c, "e_cena"), QStringLiteral("1"));
    // The two set buttons and the change button each need a row. Each click must give exactly this
    // one box, and the recorded boxes are cleared before every click.
    for (QPushButton* b : {child<QPushButton>(con.c, "SCButton9"), child<QPushButton>(con.c, "SCButton10"),
                           child<QPushButton>(con.c, "SCButton4")}) {
        inst.dialogs.clear();
        b->click();
        QCOMPARE(inst.dialogs.errors,
                 QStringList{QStringLiteral("Список тарифов пуст: сначала добавьте тариф.")});
    }
    // Calling the slot directly with an empty grid throws instead of showing a box. Afterwards the
    // self-service field, the current id 0 left by start-up, and the empty store are all
    // unchanged.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, child<SettingsTab>(con.c, "ts2")->onTariffPicked());
    QCOMPARE(child<QLineEdit>(con.c, "e_tarif0")->text(), QStringLiteral("Самообслуживание"));
    QCOMPARE(con.program->site().settings().selfServiceTariffId(), 0);
    QVERIFY(stored(inst).isEmpty());
}

// The add reloads the grid, and the selection must stay on row 1 rather than move to the new last
// row or to row 0.
void TariffsTest::selectedRowKeptAcrossReloads() {
    Installation inst;
    Console con(inst);
    test::clickCell(child<TextGrid>(con.c, "ncgrd3"), 0, 1);
    con.type(child<QLineEdit>(con.c, "e_cena"), QStringLiteral("3"));
    child<QPushButton>(con.c, "SCButton3")->click();
    QCOMPARE(child<TextGrid>(con.c, "ncgrd3")->currentRow(), 1);
}

QTEST_MAIN(TariffsTest)
#include "test_tariffs.moc"
