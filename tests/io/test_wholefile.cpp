// Files replaced only once the new one is whole: the settings file, the outbox and the printed
// forms, with the disk full at the first, a middle and the last write. The disk is "full" through a
// file-size limit on this process, so no root and no small file system are needed.

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "domain/clock.h"
#include "io/inifile.h"
#include "io/outbox.h"
#include "io/wholefile.h"
#include "print/layout.h"
#include "print/tickets.h"
#include "support/diskfull.h"

using namespace lavena;
using lavena::test::DiskFullAt;

namespace {

// A missing file reads as "<missing>", so it compares unequal both to the expected contents and to
// an empty file.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Files in the folder besides the ones named: a temporary file left behind would be one.
QStringList othersIn(const QString& folder, const QStringList& expected) {
    QStringList others;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (!expected.contains(name))
            others << name;
    return others;
}

// Only the permission bits, e.g. 0640; -1 when stat() fails, which matches neither mode.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

const QByteArray kBig(300 * 1024, 'x');  // written in more than one piece by every writer

}  // namespace

class WholeFileTest : public QObject {
    Q_OBJECT
private slots:
    void replacesAtOnceWithItsMode_data();
    void replacesAtOnceWithItsMode();
    void aFullDiskKeepsTheOldFile_data();
    void aFullDiskKeepsTheOldFile();
    void writersKeepTheirOldFileOnAFullDisk_data();
    void writersKeepTheirOldFileOnAFullDisk();
    void aFolderThatCannotBeWrittenSaysSo();
};

void WholeFileTest::replacesAtOnceWithItsMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("bits");
    // Each row pairs a WholeFile mode with the permission bits the committed file must end up
    // with.
    QTest::newRow("owner only") << int(WholeFile::OwnerOnly) << 0600;
    QTest::newRow("group reads") << int(WholeFile::GroupReads) << 0640;
}

void WholeFileTest::replacesAtOnceWithItsMode() {
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lavena.ini"));
    // The one-call write makes the old file that the test then replaces.
    WholeFile::write(path, "old", WholeFile::Mode(mode));
    {
        WholeFile file(path, WholeFile::Mode(mode));
        file.write("new ");
        file.write(kBig);
        // Until it is committed, the old file is what anyone reads.
        QCOMPARE(contents(path), QByteArray("old"));
        // Only now does the path show the new contents; the writes before it did not reach the
        // file under that name.
        file.commit();
    }
    QCOMPARE(contents(path), "new " + kBig);
    // QTEST compares with the "bits" column of the current row.
    QTEST(modeOf(path), "bits");
    QCOMPARE(othersIn(dir.path(), {QStringLiteral("lavena.ini")}), QStringList());
    {
        // Written but never committed: leaving the scope drops the new contents and must leave no
        // scrap file.
        WholeFile dropped(path, WholeFile::Mode(mode));
        dropped.write("never");
    }  // not committed: dropped
    QCOMPARE(contents(path), "new " + kBig);
    QCOMPARE(othersIn(dir.path(), {QStringLiteral("lavena.ini")}), QStringList());
}

void WholeFileTest::aFullDiskKeepsTheOldFile_data() {
    QTest::addColumn<int>("room");
    QTest::newRow("full at the first write") << 0;
    // Room is the number of bytes a file may reach: none, 100 KiB, or one byte short of kBig.
    QTest::newRow("full in the middle") << 100 * 1024;
    QTest::newRow("full at the last bytes") << kBig.size() - 1;
}

void WholeFileTest::aFullDiskKeepsTheOldFile() {
    QFETCH(int, room);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.csv"));
    WholeFile::write(path, "the old report", WholeFile::GroupReads);
    QString message;
    try {
        // Scoped to the try block, so the limit is lifted again before the checks read the folder.
        DiskFullAt full{rlim_t(room)};
        WholeFile::write(path, kBig, WholeFile::GroupReads);
    } catch (const FileWriteError& e) {
        message = QString::fromUtf8(e.what());
    }
    // The error names the file and says the old one was kept.
    QVERIFY2(message.contains(path) && message.contains(QStringLiteral("прежний файл сохранён")),
             qPrintable(message));
    QCOMPARE(contents(path), QByteArray("the old report"));
    QCOMPARE(othersIn(dir.path(), {QStringLiteral("report.csv")}), QStringList());
}

void WholeFileTest::writersKeepTheirOldFileOnAFullDisk_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<std::function<void(const QString& dir)>>("write");
    // A setting 300 KiB long makes the settings file big enough that half of it is a real limit.
    QTest::newRow("settings") << QStringLiteral("lavena.ini")
                              << std::function<void(const QString&)>([](const QString& dir) {
                                     SettingsFile(dir).write_setting(QStringLiteral("logo"),
                                                                     QStringLiteral("text"),
                                                                     QString::fromLatin1(kBig));
                                 });
    // The outbox grows through an entry whose subject is kBig.
    QTest::newRow("outbox") << Outbox::fileName()
                            << std::function<void(const QString&)>([](const QString& dir) {
                                   const QDateTime at(QDate(2026, 12, 12), QTime(10, 0));
                                   Outbox(QDir(dir).filePath(Outbox::fileName()))
                                       .put({dir + QStringLiteral("/12_12_2026_oper.csv"),
                                             QString::fromLatin1(kBig), at, at, QStringLiteral("x")});
                               });
    // The printed form grows through one label's text set to kBig.
    QTest::newRow("printed form") << QStringLiteral("ticket.pdf")
                                  << std::function<void(const QString&)>([](const QString& dir) {
                                         Layout ticket = EntryTicket::design();
                                         ticket.label(QStringLiteral("qrlbl3"))->text =
                                             QString::fromLatin1(kBig);
                                         writePdf(ticket, QDir(dir).filePath(QStringLiteral("ticket.pdf")));
                                     });
}

void WholeFileTest::writersKeepTheirOldFileOnAFullDisk() {
    QFETCH(QString, file);
    QFETCH(std::function<void(const QString&)>, write);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    // A first write with no limit gives the whole file that must survive.
    write(dir.path());  // a first, whole file
    const QByteArray before = contents(path);
    // More than 1000 bytes, so half of it leaves room for a first write or more but not for the
    // whole new file.
    QVERIFY(before.size() > 1000);
    bool refused = false;
    try {
        // Half the old file's size: the second write is at least as large, so it runs out partway
        // through.
        DiskFullAt full{rlim_t(before.size() / 2)};
        write(dir.path());
    } catch (const std::exception&) {
        refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(contents(path), before);
    // A log file beside the one written is allowed; any other file left is a temporary one.
    QCOMPARE(othersIn(dir.path(), {file, QStringLiteral("lavena.log")}), QStringList());
}

void WholeFileTest::aFolderThatCannotBeWrittenSaysSo() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no such folder/lavena.ini"));
    // A folder that does not exist ends in FileWriteError, not in a silent failure.
    QVERIFY_THROWS_EXCEPTION(FileWriteError, WholeFile::write(missing, "x", WholeFile::OwnerOnly));
}

QTEST_MAIN(WholeFileTest)
#include "test_wholefile.moc"
