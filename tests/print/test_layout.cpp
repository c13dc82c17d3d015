// The layout renderer: page size in millimetres, labels drawn in order with white backgrounds, and
// detail bands continuing on further pages.

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "print/layout.h"
#include "print/tickets.h"
#include "support/fixture.h"

using namespace lavena;

namespace {

int darkPixels(const QImage& image, const QRect& area) {
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                ++dark;
        }
    }
    return dark;
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void laterLabelCoversEarlier();
    void pageSizeInMillimetres();
    void detailBandsContinueOnNextPage();
};

void LayoutTest::laterLabelCoversEarlier() {
    Layout l;
    l.name = QStringLiteral("test");
    l.pageWidth = 40;
    l.pageLength = 20;
    l.margin = 0;
    l.title = {40,
               20,
               false,
               false,
               {layoutLabel("under", 1, 1, QStringLiteral("Arial"), 20, true, QStringLiteral("WWWWWWWW"))}};
    const int dpi = 200;
    const double perMm = dpi / 25.4;
    // The area that a later label of blanks takes, inside the first label's glyphs.
    const QRect covered(int(6 * perMm), int(2 * perMm), int(4 * perMm), int(3 * perMm));
    QVERIFY(darkPixels(renderImage(l, dpi), covered) > 0);

    l.title.labels.append(
        layoutLabel("over", 5, 1, QStringLiteral("Arial"), 20, true, QStringLiteral("       ")));
    QCOMPARE(darkPixels(renderImage(l, dpi), covered), 0);
}

void LayoutTest::pageSizeInMillimetres() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("entry.pdf"));
    writePdf(EntryTicket::design(), path);
    // 80 x 76.46 mm is 226.77 x 216.74 pt; the PDF page takes the nearest whole points.
    const QString info = test::pdfInfo(path);
    QVERIFY2(info.contains(QStringLiteral("227 x 217 pts")), qPrintable(info));
    QVERIFY(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
}

void LayoutTest::detailBandsContinueOnNextPage() {
    Layout l;
    l.name = QStringLiteral("tape");
    l.pageWidth = 80;
    l.pageLength = 60;
    l.margin = 5;
    l.title = {70,
               20,
               true,
               false,
               {layoutLabel("t", 1, 1, QStringLiteral("Arial"), 10, false, QStringLiteral("head"))}};
    l.detail = {70, 10, false, true, {layoutLabel("n", 1, 1, QStringLiteral("Arial"), 10, false, QString())}};
    // 50 mm of room: the title and 3 bands on page 1, 5 bands on each further page.
    for (int i = 0; i < 9; ++i)
        l.rows.append({{QStringLiteral("n"), QString::number(i)}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tape.pdf"));
    writePdf(l, path);
    QVERIFY(test::pdfInfo(path).contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))));
}

QTEST_MAIN(LayoutTest)
#include "test_layout.moc"
