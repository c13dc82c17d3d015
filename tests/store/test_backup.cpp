// The database file's journal, and its copies made while the gates write.

#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>

#include "store/backup.h"
#include "store/schema.h"
#include "store/sqliteengine.h"
#include "store/store.h"
#include "support/diskfull.h"

using namespace lavena;

namespace {

// A fixed day for every copy's timestamp, so the copies' file names are known in advance, such as
// lavena-20261212-120000 for noon on it.
const QDate kDay(2026, 12, 12);

}  // namespace

// Qt Test runs each private slot as its own test, and networkFileSystemsAreKnown_data feeds its
// rows to networkFileSystemsAreKnown.
class BackupTest : public QObject {
    Q_OBJECT
private slots:
    void localFileRunsWithAWriteAheadLog();
    void everyCommitReachesTheDisk();
    void networkFileSystemsAreKnown_data();
    void networkFileSystemsAreKnown();
    void copyWhileTheGatesWrite();
    void theNewestCopiesStay();
    void aFailedCopyLeavesTheOlderOnes();
    void aCopyCutShortLeavesNothingWithACopysName();
    void unfinishedCopiesOfAStoppedProgramGo();
    void noCopyBeginsWithoutRoom();
};

void BackupTest::noCopyBeginsWithoutRoom() {
    // A database larger than the disk's free room (a sparse file: its size costs no room): the copy
    // is refused before a byte is written, so it can never fill the disk the gates write to.
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("lavena.db"));
    QFile huge(db);
    QVERIFY(huge.open(QIODevice::WriteOnly));
    const qint64 free = QStorageInfo(dir.path()).bytesAvailable();
    // The size is free room plus half of it plus one byte, so it stays larger than the room even
    // if a little is freed meanwhile: with 10 GB free the file claims 15 GB and one byte.
    if (!huge.resize(free + free / 2 + 1))
        QSKIP("this file system has no sparse files that large");
    huge.close();
    const QString folder = backupFolderOf(db);
    try {
        backupDatabase(db, folder, QDateTime(kDay, QTime(3, 0)));
        QFAIL("a copy larger than the free room was begun");
    } catch (const std::exception& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("Not enough room")), e.what());
    }
    // Hidden is listed so that a dot-named unfinished copy, as in the last test, would also show
    // up here.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void BackupTest::localFileRunsWithAWriteAheadLog() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("lavena.db"));
    Store store;
    store.open(db);
    QVERIFY(!store.onNetworkDrive());
    createSchema(store);
    // A second, named connection, so the store's own connection is left untouched and the journal
    // mode is read from what the file keeps.
    QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mode"));
    {
        raw.setDatabaseName(db);
        QVERIFY(raw.open());
        QSqlQuery q(raw);
        QVERIFY(q.exec(QStringLiteral("pragma journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    }
    // The handle must be dropped before removeDatabase, or Qt still counts the connection as in
    // use.
    raw = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("mode"));
}

void BackupTest::everyCommitReachesTheDisk() {
    // A printed ticket must survive a power cut, and a forgotten number must not stay in the file's
    // free pages: asked of the store's own connection, which is the only one that writes tickets.
    // (Debian's SQLite has both by default; this catches the program asking for less.)
    QTemporaryDir dir;
    Store store;
    store.open(dir.filePath(QStringLiteral("lavena.db")));
    createSchema(store);
    const QStringList before = QSqlDatabase::connectionNames();
    QVERIFY(!before.isEmpty());
    int checked = 0;
    // Every connection open on this very file is checked and counted, so the count of one below
    // fails both when the store has no such connection and when it opens a second.
    for (const QString& name : before) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isOpen() || db.databaseName() != dir.filePath(QStringLiteral("lavena.db")))
            continue;
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("pragma synchronous")) && q.next());
        QCOMPARE(q.value(0).toInt(), 2);  // FULL
        QVERIFY(q.exec(QStringLiteral("pragma secure_delete")) && q.next());
        // One means secure_delete is on for this connection.
        QCOMPARE(q.value(0).toInt(), 1);
        ++checked;
    }
    QCOMPARE(checked, 1);
}

void BackupTest::networkFileSystemsAreKnown_data() {
    // Each row pairs a file system type number with whether the store must treat it as a network
    // drive.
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
        // One transaction for the 2000 settled visits, so the copy starts from a file that already
        // has settled rows to compare against.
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
    // Each gate opens its own Store, so the two write through separate connections, as two running
    // programs would.
    const auto gate = [&]() {
        Store store;
        store.open(db);
        while (!stop) {
            store.enterVisit(kDay, QTime(9, 0), QStringLiteral("89161111111"), SelfServicePost, 1);
            // The count rises only after enterVisit has returned, so every counted visit is
            // committed.
            ++committed;
        }
    };
    QThread* in = QThread::create(gate);
    QThread* out = QThread::create(gate);
    in->start();
    out->start();
    // Polls until more than 50 visits have landed, so the copy begins while both gates are
    // writing.
    QTRY_VERIFY(committed > 50);
    // Read before the copy starts, so every visit counted here must be in it: with 57 committed
    // the copy must hold at least 2057.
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
    // Settled and open visits of the day are added, since the gates enter open ones.
    const qint64 held = copy.visitsLeftBetween(kDay, kDay).size() + copy.openVisits(kDay).size();
    QVERIFY2(held >= before, qPrintable(QStringLiteral("%1 of %2").arg(held).arg(before)));
    // Read after both gates stopped, so the copy can never hold more visits than were ever
    // written.
    QVERIFY(held <= 2000 + committed);
    // The gates only add open visits, so exactly the 2000 settled ones must come through
    // unchanged.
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
    // Sixteen daily copies at 03:00: the fifteenth (day 14) and the sixteenth each push out the
    // oldest one, so fourteen remain.
    for (int day = 0; day < 16; ++day) {
        const Backup done = backupDatabase(db, folder, QDateTime(kDay.addDays(day), QTime(3, 0)));
        QCOMPARE(done.removed.size(), day < 14 ? 0 : 1);
    }
    const QStringList left = QDir(folder).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    QCOMPARE(left.size(), 14);  // the fourteen copies the manual and the help promise
    // Days 0 and 1 were removed, so the oldest left is two days after kDay.
    QCOMPARE(left.first(), QStringLiteral("lavena-20261214-030000.db"));  // the two oldest went
    QVERIFY(hasBackupOn(folder, kDay.addDays(15)));
    QVERIFY(!hasBackupOn(folder, kDay));
    QCOMPARE(newestBackupIn(folder), left.last());
    QCOMPARE(backupMadeAt(left.last()), QDateTime(kDay.addDays(15), QTime(3, 0)));
    // A name outside the lavena-date-time pattern yields an invalid time rather than a guess.
    QVERIFY(!backupMadeAt(QStringLiteral("mine.db")).isValid());
    // A folder that does not exist gives an empty name instead of an error.
    QVERIFY(newestBackupIn(dir.filePath(QStringLiteral("nowhere"))).isEmpty());
    // Two copies in one second keep both.
    const Backup again = backupDatabase(db, folder, QDateTime(kDay.addDays(15), QTime(3, 0)));
    // A copy with the same second as an existing one gets a -2 suffix rather than overwriting it.
    QVERIFY(again.file.endsWith(QStringLiteral("-2.db")));
}

void BackupTest::aFailedCopyLeavesTheOlderOnes() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("backup"));
    // A missing source must fail with runtime_error before anything counts as that day's copy.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, backupDatabase(dir.filePath(QStringLiteral("missing.db")),
                                                                folder, QDateTime(kDay, QTime(3, 0))));
    QVERIFY(!hasBackupOn(folder, kDay));
}

void BackupTest::aCopyCutShortLeavesNothingWithACopysName() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("lavena.db"));
    {
        Store store;
        store.open(db);
        createSchema(store);
        store.inTransaction([&] {
            // 5000 visits make the copy large enough that half its size falls well inside the
            // writing.
            for (int i = 0; i < 5000; ++i)
                store.enterVisit(kDay, QTime(8, 0).addSecs(i), QStringLiteral("8916%1").arg(1000000 + i),
                                 SelfServicePost, 1);
        });
    }
    const QString folder = backupFolderOf(db);
    const Backup good = backupDatabase(db, folder, QDateTime(kDay, QTime(3, 0)));
    // The disk fills in the middle of the next copy.
    bool refused = false;
    try {
        // The limit is half the size of the good copy and lives only inside the try block, so the
        // second copy of the same data runs out midway.
        test::DiskFullAt full{rlim_t(QFileInfo(good.file).size() / 2)};
        backupDatabase(db, folder, QDateTime(kDay.addDays(1), QTime(3, 0)));
    } catch (const std::runtime_error&) {
        refused = true;
    }
    QVERIFY(refused);
    // The cut-short copy must not pass for the next day's copy.
    QVERIFY(!hasBackupOn(folder, kDay.addDays(1)));
    // Nothing but the good copy: no half copy under any name.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(good.file).fileName()});
}

void BackupTest::unfinishedCopiesOfAStoppedProgramGo() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("backup"));
    QVERIFY(QDir().mkpath(folder));
    const QDateTime now = QDateTime::currentDateTime();
    // Left by a program killed in the middle of a copy, and one the other gate is writing now.
    const QString left = folder + QStringLiteral("/.lavena-20261211-030000.db.unfinished");
    const QString writing = folder + QStringLiteral("/.lavena-20261212-030000.db.unfinished");
    // Both files get the same first bytes, so only their age tells them apart.
    for (const QString& f : {left, writing}) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("SQLite format 3");
    }
    QFile stale(left);
    QVERIFY(stale.open(QIODevice::ReadWrite));
    // Only this file is set an hour back, so it reads as abandoned while the other still looks
    // like work in progress.
    QVERIFY(stale.setFileTime(now.addSecs(-3600), QFileDevice::FileModificationTime));
    stale.close();
    // The returned list names just the files deleted, here the stale one alone.
    QCOMPARE(removeUnfinishedCopies(folder, now), QStringList{left});
    QVERIFY(!QFileInfo::exists(left));
    QVERIFY(QFileInfo::exists(writing));
    // An unfinished copy is never taken for the day's copy.
    QVERIFY(!hasBackupOn(folder, QDate(2026, 12, 12)));
}

// The tests run without a GUI application, and the moc output is included because the Q_OBJECT
// class is declared in this file.
QTEST_GUILESS_MAIN(BackupTest)
#include "test_backup.moc"
