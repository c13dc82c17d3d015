// Both gates at once on one database file: an entry process registers and an exit process settles
// the same 2,000 visits concurrently. Nothing may fail on the other gate's lock, nothing may be lost
// or settled twice, and the file must stay sound.

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include "support/fixture.h"

using lavena::test::Installation;

class LoadTest : public QObject {
    Q_OBJECT
private slots:
    void twoGatesOnOneFile();
};

void LoadTest::twoGatesOnOneFile() {
    const int count = 2000;
    Installation inst;
    QProcess entry;
    QProcess exit;
    for (QProcess* p : {&entry, &exit})
        p->setProcessChannelMode(QProcess::MergedChannels);
    exit.start(QStringLiteral(LOAD_GATE), {QStringLiteral("out"), inst.dir(), QString::number(count)});
    entry.start(QStringLiteral(LOAD_GATE), {QStringLiteral("in"), inst.dir(), QString::number(count)});
    QVERIFY(entry.waitForFinished(600000));
    QVERIFY(exit.waitForFinished(600000));
    const QString entryOut = QString::fromUtf8(entry.readAll());
    const QString exitOut = QString::fromUtf8(exit.readAll());
    qInfo("%s", qPrintable(entryOut.trimmed()));
    qInfo("%s", qPrintable(exitOut.trimmed()));
    QVERIFY2(entry.exitCode() == 0, qPrintable(entryOut));
    QVERIFY2(exit.exitCode() == 0, qPrintable(exitOut));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(inst.dbPath());
    QVERIFY(db.open());
    {
        QSqlQuery q(db);
        QVERIFY(
            q.exec(QStringLiteral("select count(*), count(distinct fphonenumber), count(ftime_out), "
                                  "count(fcena) from tqueue")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), count);
        QCOMPARE(q.value(1).toInt(), count);
        QCOMPARE(q.value(2).toInt(), count);
        QCOMPARE(q.value(3).toInt(), count);
        QVERIFY(q.exec(QStringLiteral("pragma integrity_check")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

QTEST_MAIN(LoadTest)
#include "test_load.moc"
