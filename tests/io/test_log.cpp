// The log file: size limit with one older file, its mode, and what a line may never carry.

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "io/log.h"

using namespace lavena;

namespace {

// Reads the whole file as UTF-8 and splits it on newlines, dropping empty pieces, so the trailing
// newline adds no line; a file that cannot be opened gives an empty list, which the size checks
// below then catch.
QStringList linesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

class LogTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function, so a log left open by a failed check does not carry over
    // into the next test.
    void cleanup() { Log::close(); }
    void nothingBeforeOpen();
    void rotatesKeepingOneOlderFile();
    void newFileIsNotForEveryone();
    void lineNeverCarriesPhone_data();
    void lineNeverCarriesPhone();
};

void LogTest::nothingBeforeOpen() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lavena.log"));
    // Written while no log is open, so it must be dropped without an error, just like the line
    // written after close.
    Log::line(QStringLiteral("before"));
    QVERIFY(Log::open(path, Log::kDefaultMaxBytes, false));
    Log::line(QStringLiteral("during"));
    Log::close();
    Log::line(QStringLiteral("after"));
    const QStringList lines = linesOf(path);
    // Only the line written between open and close reaches the file.
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].endsWith(QStringLiteral(" during")));
}

void LogTest::rotatesKeepingOneOlderFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lavena.log"));
    // Each line is a 20-character timestamp, "line NN" and a newline, 28 bytes, so forty lines
    // come to 1120 bytes, several times the limit, and rotation has to happen more than once.
    const qint64 limit = 300;
    QVERIFY(Log::open(path, limit, false));
    for (int i = 0; i < 40; ++i)
        Log::line(QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0')));

    QVERIFY(QFileInfo(path).size() <= limit);
    QVERIFY(QFileInfo(path + QStringLiteral(".1")).size() <= limit);
    // No ".2" exists: each rotation replaces the older file, so only one older generation is kept.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".2")));
    // The newest lines are in the file, the ones just before them in the older file, in order.
    const QStringList all = linesOf(path + QStringLiteral(".1")) + linesOf(path);
    QVERIFY(all.size() >= 10);
    QVERIFY(all.last().endsWith(QStringLiteral("line 39")));
    // The last two characters of each line are the zero-padded counter, so neighbours must count
    // up by one, also across the joint between the older file and the current one; on failure the
    // joined lines are printed.
    for (qsizetype i = 1; i < all.size(); ++i)
        QVERIFY2(all[i - 1].right(2).toInt() + 1 == all[i].right(2).toInt(), qPrintable(all.join(u'|')));
}

void LogTest::newFileIsNotForEveryone() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lavena.log"));
    // With a 100-byte limit and lines of 27 bytes, ten lines (270 bytes) force at least one
    // rotation, so ".1" exists to be checked.
    QVERIFY(Log::open(path, 100, false));
    for (int i = 0; i < 10; ++i)  // a rotation on the way: the new file gets the mode too
        Log::line(QStringLiteral("line %1").arg(i));
    for (const QString& p : {path, path + QStringLiteral(".1")}) {
        // Masking out other-read, other-write and group-write must leave no bit set; group read
        // and owner bits are not checked.
        QCOMPARE(QFileInfo(p).permissions() &
                     (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::WriteGroup),
                 QFileDevice::Permissions());
    }
}

void LogTest::lineNeverCarriesPhone_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    // Runs of eleven and ten digits are masked, while the six- and eight-digit runs of the third
    // row stay as written.
    QTest::newRow("phone in an error") << QStringLiteral("UNIQUE failed: 89161234567 at entry")
                                       << QStringLiteral("UNIQUE failed: *** at entry");
    QTest::newRow("ten digits") << QStringLiteral("number 9161234567") << QStringLiteral("number ***");
    QTest::newRow("visit id and date stay")
        << QStringLiteral("visit 123456, 20261212") << QStringLiteral("visit 123456, 20261212");
    // "\r\n" turns into two spaces and "\n" into one: each break character becomes a space, so one
    // call stays one line.
    QTest::newRow("line breaks") << QStringLiteral("a\r\nb\nc") << QStringLiteral("a  b c");
}

void LogTest::lineNeverCarriesPhone() {
    QFETCH(QString, text);
    QFETCH(QString, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lavena.log"));
    QVERIFY(Log::open(path, Log::kDefaultMaxBytes, false));
    Log::line(text);
    const QStringList lines = linesOf(path);
    QCOMPARE(lines.size(), 1);
    // mid(20) skips the 19-character timestamp and the space after it.
    QCOMPARE(lines[0].mid(20), written);  // after "yyyy-MM-dd HH:mm:ss "
}

QTEST_GUILESS_MAIN(LogTest)
#include "test_log.moc"
