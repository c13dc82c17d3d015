// Captions laid out for Tahoma fit their places: the program brings a Tahoma with Cyrillic letters.

#include <QFontInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "gui/terminal/gateterminal.h"
#include "gui/widgets/textgrid.h"
#include "support/fixture.h"

using namespace lavena;
using lavena::test::child;

// Checks that Tahoma captions fit their space: grid header titles in their columns, and the
// terminal's SCButton13 with its icon.
class CaptionsTest : public QObject {
    Q_OBJECT
private slots:
    void gridTitlesFitTheirColumns_data();
    void gridTitlesFitTheirColumns();
    void deleteButtonShowsItsWholeCaption();
};

// Each row names a TextGrid by its object name and a column whose title must fit that column.
void CaptionsTest::gridTitlesFitTheirColumns_data() {
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("column");
    QTest::newRow("tariff id of the tariff list") << QStringLiteral("ncgrd3") << 2;
    QTest::newRow("entry time of the period view") << QStringLiteral("ncgrd1") << 0;
    QTest::newRow("exit time of the period view") << QStringLiteral("ncgrd1") << 2;
    QTest::newRow("entry time of the served list") << QStringLiteral("ncgrd_out") << 0;
}

void CaptionsTest::gridTitlesFitTheirColumns() {
    QFETCH(QString, grid);
    QFETCH(int, column);
    test::Installation inst;
    auto program = inst.start();
    const auto* g = program->console()->findChild<TextGrid*>(grid);
    QVERIFY(g);
    const QHeaderView* header = g->horizontalHeader();
    // The font family is checked first, so the width measured below is Tahoma's.
    QCOMPARE(QFontInfo(header->font()).family(), QStringLiteral("Tahoma"));
    const QString title = g->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // The title needs its text width plus the style's header margin on both sides; a 40 px title
    // with a 4 px margin needs 48 px of section.
    const int needed = header->fontMetrics().horizontalAdvance(title) + 2 * margin;
    QVERIFY2(
        needed <= header->sectionSize(column),
        qPrintable(
            QStringLiteral("%1 needs %2 px of %3").arg(title).arg(needed).arg(header->sectionSize(column))));
}

void CaptionsTest::deleteButtonShowsItsWholeCaption() {
    test::Installation inst;
    auto program = inst.start();
    const QPushButton* del = child<QPushButton>(program->terminal(), "SCButton13");
    QCOMPARE(QFontInfo(del->font()).family(), QStringLiteral("Tahoma"));
    // A button style option built from the widget lets the style report the contents rectangle it
    // would use to draw this button.
    QStyleOptionButton option;
    option.initFrom(del);
    option.text = del->text();
    option.icon = del->icon();
    option.iconSize = del->iconSize();
    const QRect contents = del->style()->subElementRect(QStyle::SE_PushButtonContents, &option, del);
    // The needed width is the icon width, a 4 px gap and the caption's text width.
    const int needed = del->iconSize().width() + 4 + del->fontMetrics().horizontalAdvance(del->text());
    QVERIFY(del->iconSize().width() >= 16);  // the image stays recognisable
    QVERIFY2(needed <= contents.width(),
             qPrintable(QStringLiteral("DEL needs %1 px of %2").arg(needed).arg(contents.width())));
}

QTEST_MAIN(CaptionsTest)
#include "test_captions.moc"
