// The database file's journal, and its copies made while the gates write.

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>

#include "store/backup.h"
#include "store/schema.h"
#include "store/sqliteengine.h"
#include "store/store.h"

using namespace lavena;

namespace {

const QDate kDay(2026, 12, 12);

}  // namespace

class BackupTest : public QObject {
    Q_OBJECT
private slots:
    void localFileRunsWithAWriteAheadLog();
    void networkFileSystemsAreKnown_data();
    void networkFileSystemsAreKnown();
    void copyWhileTheGatesWrite();
    void theNewestCopiesStay();
    void aFailedCopyLeavesTheOlderOnes();
};

void BackupTest::localFileRunsWithAWriteAheadLog() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("lavena.db"));
    Store store;
    store.open(db);
    QVERIFY(!store.onNetworkDrive());
    createSchema(store);
    QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mode"));
    {
        raw.setDatabaseName(db);
        QVERIFY(raw.open());
        QSqlQuery q(raw);
        QVERIFY(q.exec(QStringLiteral("pragma journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    }
    raw = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("mode"));
}

void BackupTest::networkFileSystemsAreKnown_data() {
    QTest::addColumn<qint64>("type");
    QTest::addColumn<bool>("network");
    QTest::newRow("NFS") << qint64(0x6969) << true;
    QTest::newRow("SMB/CIFS") << qint64(0xFF534D42) << true;
    QTest::newRow("SMB2") << qint64(0xFE534D42) << true;
    QTest::newRow("sshfs through FUSE") << qint64(0x65735546) << true;
    QTest::newRow("ext4") << qint64(0xEF53) << false;
    QTest::newRow("tmpfs") << qint64(0x01021994) << false;
    QTest::newRow("btrfs") << qint64(0x9123683E) << false;
}

void BackupTest::networkFileSystemsAreKnown() {
    QFETCH(qint64, type);
    QFETCH(bool, network);
    QCOMPARE(isNetworkFileSystemType(type), network);
}

void BackupTest::copyWhileTheGatesWrite() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("lavena.db"));
    {
        Store store;
        store.open(db);
        createSchema(store);
        store.inTransaction([&] {
            for (int i = 0; i < 2000; ++i)
                store.settleVisit(
                    store.enterVisit(kDay, QTime(8, 0), QStringLiteral("89160000000"), SelfServicePost, 1),
                    kDay, QTime(8, 10), QStringLiteral("10"));
        });
    }
    // Two gates keep entering visits while the copy is made.
    std::atomic<bool> stop = false;
    std::atomic<qint64> committed = 0;
    const auto gate = [&]() {
        Store store;
        store.open(db);
        while (!stop) {
            store.enterVisit(kDay, QTime(9, 0), QStringLiteral("89161111111"), SelfServicePost, 1);
            ++committed;
        }
    };
    QThread* in = QThread::create(gate);
    QThread* out = QThread::create(gate);
    in->start();
    out->start();
    QTRY_VERIFY(committed > 50);
    const qint64 before = 2000 + committed;  // committed before the copy began
    const Backup done =
        backupDatabase(db, dir.filePath(QStringLiteral("backup")), QDateTime(kDay, QTime(12, 0)));
    stop = true;
    in->wait();
    out->wait();
    delete in;
    delete out;

    QVERIFY(QFileInfo(done.file).fileName().startsWith(QStringLiteral("lavena-20261212-120000")));
    Store copy;
    copy.open(done.file);
    QCOMPARE(copy.integrityCheck(), QStringLiteral("ok"));
    const qint64 held = copy.visitsLeftBetween(kDay, kDay).size() + copy.openVisits(kDay).size();
    QVERIFY2(held >= before, qPrintable(QStringLiteral("%1 of %2").arg(held).arg(before)));
    QVERIFY(held <= 2000 + committed);
    QCOMPARE(copy.visitsLeftBetween(kDay, kDay).size(), 2000);
}

void BackupTest::theNewestCopiesStay() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("lavena.db"));
    {
        Store store;
        store.open(db);
        createSchema(store);
    }
    const QString folder = backupFolderOf(db);
    QCOMPARE(folder, dir.filePath(QStringLiteral("backup")));
    QVERIFY(!hasBackupOn(folder, kDay));
    for (int day = 0; day < 16; ++day) {
        const Backup done = backupDatabase(db, folder, QDateTime(kDay.addDays(day), QTime(3, 0)));
        QCOMPARE(done.removed.size(), day < kBackupsKept ? 0 : 1);
    }
    const QStringList left = QDir(folder).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    QCOMPARE(left.size(), kBackupsKept);
    QCOMPARE(left.first(), QStringLiteral("lavena-20261214-030000.db"));  // the two oldest went
    QVERIFY(hasBackupOn(folder, kDay.addDays(15)));
    QVERIFY(!hasBackupOn(folder, kDay));
    // Two copies in one second keep both.
    const Backup again = backupDatabase(db, folder, QDateTime(kDay.addDays(15), QTime(3, 0)));
    QVERIFY(again.file.endsWith(QStringLiteral("-2.db")));
}

void BackupTest::aFailedCopyLeavesTheOlderOnes() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("backup"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, backupDatabase(dir.filePath(QStringLiteral("missing.db")),
                                                                folder, QDateTime(kDay, QTime(3, 0))));
    QVERIFY(!hasBackupOn(folder, kDay));
}

QTEST_GUILESS_MAIN(BackupTest)
#include "test_backup.moc"
