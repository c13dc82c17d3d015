// The program's own PDF of a form reads back and looks as the one Qt's PDF engine writes, with its
// fonts embedded; a text it cannot write glyph for character is left to Qt's engine.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "print/layout.h"
#include "print/summaries.h"
#include "print/tickets.h"
#include "support/fixture.h"

using namespace lavena;

Q_DECLARE_METATYPE(Layout)

namespace {

void writeWithQt(const Layout& layout, const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QPdfWriter pdf(&file);
    pdf.setResolution(300);
    pdf.setTitle(layout.name);
    render(layout, pdf);
}

// The pages drawn at 100 dpi in grey, one image per page.
QList<QImage> pages(const QString& pdf, const QString& folder) {
    QProcess p;
    const QString stem = folder + QStringLiteral("/page");
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-gray"), pdf, stem});
    p.waitForFinished(60000);
    QList<QImage> out;
    for (const QString& file :
         QDir(folder).entryList({QStringLiteral("page*.pgm")}, QDir::Files, QDir::Name)) {
        out << QImage(folder + QLatin1Char('/') + file);
        QFile::remove(folder + QLatin1Char('/') + file);
    }
    return out;
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The ascent and descent of each embedded font as its descriptor gives them, rounded to whole
// thousandths of the font's size; names differ between writers, the figures must not.
QStringList descriptorMetrics(const QString& pdf) {
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromLatin1(file.readAll());
    static const QRegularExpression descriptor(
        QStringLiteral("/Ascent\\s+(-?[0-9.]+)\\s*/Descent\\s+(-?[0-9.]+)"));
    QStringList found;
    for (auto m = descriptor.globalMatch(text); m.hasNext();) {
        const QRegularExpressionMatch one = m.next();
        found << QStringLiteral("%1 %2")
                     .arg(qRound(one.captured(1).toDouble()))
                     .arg(qRound(one.captured(2).toDouble()));
    }
    found.sort();
    found.removeDuplicates();
    return found;
}

Layout withRows(Layout l, int rows, const QString& text) {
    for (int i = 0; i < rows; ++i) {
        QHash<QString, QString> row;
        for (const LayoutLabel& label : l.detail.labels)
            row.insert(label.name, text.arg(i));
        l.rows.append(row);
    }
    return l;
}

}  // namespace

class PdfPagesTest : public QObject {
    Q_OBJECT
private slots:
    void readsAndLooksAsQtWritesIt_data();
    void readsAndLooksAsQtWritesIt();
    void textNotGlyphForCharacterIsLeftToQt_data();
    void textNotGlyphForCharacterIsLeftToQt();
};

void PdfPagesTest::readsAndLooksAsQtWritesIt_data() {
    QTest::addColumn<Layout>("layout");
    QTest::newRow("entry ticket") << EntryTicket::design();
    QTest::newRow("exit ticket") << ExitTicket::design();
    Layout filled = ExitTicket::design();
    filled.label(QStringLiteral("qrlbl3"))->text = QStringLiteral("89161234567");
    filled.label(QStringLiteral("qrlbl_logo"))->text = QStringLiteral("Автомойка «Чистый берег» — №1, 24/7");
    filled.label(QStringLiteral("qrlbl10"))->text =
        QStringLiteral("Длинная строка, которой не хватает ширины полосы и которая переносится по словам");
    QTest::newRow("exit ticket, new characters and a wrapped line") << filled;
    QTest::newRow("summary") << PeriodCertificate::design();
    QTest::newRow("tape of visits over several pages")
        << withRows(PeriodTape::design(), 40, QStringLiteral("%1 Ёлкин 12:30:05"));
}

void PdfPagesTest::readsAndLooksAsQtWritesIt() {
    QFETCH(Layout, layout);
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("own.pdf"));
    const QString qt = dir.filePath(QStringLiteral("qt.pdf"));
    writePdf(layout, own);
    writeWithQt(layout, qt);

    QCOMPARE(test::pdfLines(own), test::pdfLines(qt));
    // The fonts are described with the metrics Qt lays them out with: a reader's text boxes stand
    // where the ink is.
    QCOMPARE(descriptorMetrics(own), descriptorMetrics(qt));
    QVERIFY2(test::pdfInfo(own).contains(QStringLiteral("Producer:        lavena")),
             "written by the program");
    // Every font is embedded (the column after the encoding says so).
    const QStringList fonts = run(QStringLiteral("pdffonts"), {own}).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(!fonts.isEmpty());
    for (const QString& font : fonts)
        QVERIFY2(font.contains(QStringLiteral("Identity-H       yes yes yes")), qPrintable(font));

    const QList<QImage> ours = pages(own, dir.path());
    const QList<QImage> theirs = pages(qt, dir.path());
    QCOMPARE(ours.size(), theirs.size());
    for (qsizetype p = 0; p < ours.size(); ++p) {
        QCOMPARE(ours[p].size(), theirs[p].size());
        // Both engines place the same glyphs; only the edges of a few may round to other pixels.
        int differing = 0, ink = 0;
        for (int y = 0; y < ours[p].height(); ++y) {
            for (int x = 0; x < ours[p].width(); ++x) {
                const int a = qGray(ours[p].pixel(x, y)), b = qGray(theirs[p].pixel(x, y));
                ink += b < 128;
                differing += std::abs(a - b) > 96;
            }
        }
        QVERIFY2(ink > 0, "the page shows something");
        QVERIFY2(
            differing * 50 < ink,
            qPrintable(
                QStringLiteral("page %1: %2 of %3 dark pixels differ").arg(p + 1).arg(differing).arg(ink)));
    }
}

void PdfPagesTest::textNotGlyphForCharacterIsLeftToQt_data() {
    QTest::addColumn<QString>("logo");
    // A star is not in the forms' fonts: the line is drawn partly in another font.
    QTest::newRow("another font") << QStringLiteral("Мойка ★ 24");
    // "fi" becomes one glyph for two characters.
    QTest::newRow("ligature") << QStringLiteral("Profi wash");
}

void PdfPagesTest::textNotGlyphForCharacterIsLeftToQt() {
    // Such a document goes through Qt's engine, which writes any text so that it reads back (a
    // ligature as its own character).
    QFETCH(QString, logo);
    Layout l = EntryTicket::design();
    l.label(QStringLiteral("qrlbl_logo"))->text = logo;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logo.pdf"));
    writePdf(l, path);
    QVERIFY(!test::pdfInfo(path).contains(QStringLiteral("Producer:        lavena")));
    const QString qt = dir.filePath(QStringLiteral("qt.pdf"));
    writeWithQt(l, qt);
    QCOMPARE(test::pdfLines(path), test::pdfLines(qt));
    QVERIFY(test::pdfLines(path).first().startsWith(logo.left(3)));
}

QTEST_MAIN(PdfPagesTest)
#include "test_pdfpages.moc"
