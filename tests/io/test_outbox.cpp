// The outbox of reports that wait for the mail server: it survives a broken file and two programs
// changing it at once.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "io/outbox.h"

using namespace lavena;

namespace {

// A failed QVERIFY here returns from this helper only; QTest records the failure and the calling
// test carries on.
void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified = {}) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.flush();  // before the time is set: a later write would set it anew
    if (modified.isValid())
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

}  // namespace

class OutboxTest : public QObject {
    Q_OBJECT
private slots:
    void aBrokenOutboxIsKeptAsideAndItsReportsWaitAgain_data();
    void aBrokenOutboxIsKeptAsideAndItsReportsWaitAgain();
    void twoProgramsChangingItAtOnceLoseNothing();
};

void OutboxTest::aBrokenOutboxIsKeptAsideAndItsReportsWaitAgain_data() {
    QTest::addColumn<QByteArray>("broken");
    QTest::newRow("cut short") << QByteArray("{\n    \"waiting\": [\n        {\n            \"file\": \"/da");
    // The explicit length keeps the leading zero byte, where a plain C string would end.
    QTest::newRow("garbage") << QByteArray("\x00\x01\xff\xfe garbage", 12);
    QTest::newRow("not an object") << QByteArray("[1, 2, 3]");
}

// Rebuilds a broken outbox from the report files beside it: only the two reports of the last days
// come back, while the forty-day-old report and notes.csv are left out, each entry with a subject
// taken from its file name and a reason naming the damaged outbox.
void OutboxTest::aBrokenOutboxIsKeptAsideAndItsReportsWaitAgain() {
    QFETCH(QByteArray, broken);
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    writeFile(dir.filePath(QStringLiteral("11_12_2026_itog.csv")), "report", now.addDays(-1));
    writeFile(dir.filePath(QStringLiteral("2026_12_01_2026_12_10.csv")), "report", now.addDays(-2));
    writeFile(dir.filePath(QStringLiteral("01_11_2026_itog.csv")), "long ago", now.addDays(-40));
    writeFile(dir.filePath(QStringLiteral("notes.csv")), "not a report", now);
    // Written last and with no time set, so the outbox file takes the current time.
    writeFile(dir.filePath(Outbox::fileName()), broken);

    // Opening the outbox with its path alone finds it broken, sets it aside and rebuilds it from
    // the reports.
    const Outbox outbox(dir.filePath(Outbox::fileName()));
    const QVector<OutboxEntry> waiting = outbox.waiting();
    QStringList files, subjects;
    for (const OutboxEntry& e : waiting) {
        files << QFileInfo(e.file).fileName();
        subjects << e.subject;
        QVERIFY2(e.reason.contains(QStringLiteral("повреждён")), qPrintable(e.reason));
    }
    QCOMPARE(files, (QStringList{QStringLiteral("11_12_2026_itog.csv"),
                                 QStringLiteral("2026_12_01_2026_12_10.csv")}));
    QCOMPARE(subjects,
             (QStringList{QStringLiteral("Otchet 11.12.2026"), QStringLiteral("Otchet 10.12.2026")}));

    // The broken file is kept for a person to look at, byte for byte.
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("outbox.json.bad-*")}, QDir::Files);
    // One copy set aside, however many times the outbox was read in the lines above.
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), broken);
    // And the new outbox reads as any other.
    QCOMPARE(Outbox(dir.filePath(Outbox::fileName())).waiting().size(), 2);
}

// Two threads, each with its own Outbox on the same path, put 150 entries apiece; 300 in the end
// means neither overwrote entries the other had saved.
void OutboxTest::twoProgramsChangingItAtOnceLoseNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(Outbox::fileName());
    // One fixed time for every entry, so entries differ only by file name, "in-0.csv" to
    // "out-149.csv".
    const QDateTime at(QDate(2026, 12, 12), QTime(10, 0));
    const auto program = [&](const QString& gate) {
        Outbox outbox(path);
        for (int i = 0; i < 150; ++i)
            outbox.put({dir.filePath(QStringLiteral("%1-%2.csv").arg(gate).arg(i)), QStringLiteral("Otchet"),
                        at, at, QStringLiteral("сервер недоступен")});
    };
    std::thread in(program, QStringLiteral("in"));
    std::thread out(program, QStringLiteral("out"));
    in.join();
    out.join();
    QCOMPARE(Outbox(path).waiting().size(), 300);
}

QTEST_GUILESS_MAIN(OutboxTest)
#include "test_outbox.moc"
