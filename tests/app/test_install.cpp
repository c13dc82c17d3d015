// A new installation, made by the function and by the real executable's `--init`.

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QDirIterator>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include "app/install.h"
#include "io/inifile.h"
#include "store/store.h"
#include "web/certificate.h"

using namespace lavena;

class InstallTest : public QObject {
    Q_OBJECT
private slots:
    void createsWorkingInstallation();
    void neverOverwritesExistingFiles();
    void executableInitCommand();
    void aLaxUmaskMakesNothingWritableByOthers();
};

void InstallTest::createsWorkingInstallation() {
    QTemporaryDir dir;
    QTemporaryDir app;
    // The installation goes into a subfolder that does not exist yet, so createInstallation must
    // create the missing parents, while the settings go to the separate app folder; a fresh
    // install reports five lines.
    const QStringList done = createInstallation(dir.filePath(QStringLiteral("sub/inst")), app.path());
    QCOMPARE(done.size(), 5);
    // The owner's page's certificate beside lavena.ini, its key for the owner alone.
    QCOMPARE(certificateFingerprint(defaultWebCertificatePath(app.path())).size(), 95);
    // Masking out the owner and current-user read and write bits must leave nothing, so the key
    // file may carry no execute bit and no group or other bit at all.
    QCOMPARE(QFileInfo(defaultWebKeyPath(app.path())).permissions() &
                 ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                   QFileDevice::WriteUser),
             QFileDevice::Permissions());

    // The database lands in the installation folder, not beside the settings, and the settings
    // check at the end expects this exact path.
    const QString db = dir.filePath(QStringLiteral("sub/inst/lavena.db"));
    Store store;
    store.open(db);
    // Reading back through Store checks the seeded content: two tariffs in order, self-service
    // then operator, two stored pictures that load as images, and a post count of 4.
    const auto tariffs = store.tariffs();
    QCOMPARE(tariffs.size(), 2);
    QCOMPARE(tariffs[0].description, QString::fromUtf8(kExampleSelfServiceTariff));
    QCOMPARE(tariffs[1].description, QString::fromUtf8(kExampleOperatorTariff));
    QVERIFY(!QImage(store.latestEntryPicture()).isNull());
    QVERIFY(!QImage(store.latestExitPicture()).isNull());
    QCOMPARE(store.latestPostsCount(), std::optional<qint64>(4));

    // The tables carry every column the program reads and writes.
    {
        // The raw schema is read over a named connection of its own. The handle lives only in this
        // block, so it is gone before removeDatabase below; Qt warns about removing a connection
        // still in use.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(db);
        QVERIFY(raw.open());
        // Each entry is a table name followed by its columns in table order. Joining the record's
        // field names with commas and comparing whole strings makes a missing, extra or reordered
        // column fail.
        const QStringList expected[] = {
            {QStringLiteral("tqueue"),
             QStringLiteral("_id,fdate_in,ftime_in,fdate_out,ftime_out,fphonenumber,fposttype,ftarif,fcena")},
            {QStringLiteral("ttarifs"), QStringLiteral("_id,fdescr,fcena")},
            {QStringLiteral("tsystem"),
             QStringLiteral("_id,fnamefileimage1,fnamefileimage2,ftime1,ftime2,ftarif1,ftarif0,fkolposts")},
        };
        for (const QStringList& table : expected) {
            const QSqlRecord r = raw.record(table[0]);
            QStringList names;
            for (int i = 0; i < r.count(); ++i)
                names << r.fieldName(i);
            QCOMPARE(names.join(u','), table[1]);
        }
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));

    // The settings are read from the app folder, the second argument. The db path must name the
    // database created above, and tariffs 0 and 1 must carry the same texts as the database rows.
    const SettingsFile ini(app.path());
    QCOMPARE(ini.read_setting(QStringLiteral("db"), QStringLiteral("path")), db);
    QCOMPARE(ini.read_setting(QStringLiteral("tarifs"), QStringLiteral("0")),
             QString::fromUtf8(kExampleSelfServiceTariff));
    QCOMPARE(ini.read_setting(QStringLiteral("tarifs"), QStringLiteral("1")),
             QString::fromUtf8(kExampleOperatorTariff));
}

void InstallTest::neverOverwritesExistingFiles() {
    QTemporaryDir dir;
    // Both folders are the same here, so the database, the pictures and lavena.ini share one
    // directory.
    createInstallation(dir.path(), dir.path());
    {
        Store store;
        store.open(dir.filePath(QStringLiteral("lavena.db")));
        // A third tariff, a moved db path and a four-byte entry picture are each changes that a
        // second run would lose if it rewrote that file.
        store.addTariff(QStringLiteral("Своя"), QStringLiteral("3"));
    }
    const SettingsFile ini(dir.path());
    ini.write_setting(QStringLiteral("db"), QStringLiteral("path"), QStringLiteral("/elsewhere/lavena.db"));
    QFile picture(dir.filePath(QStringLiteral("entry.bmp")));
    QVERIFY(picture.open(QIODevice::WriteOnly | QIODevice::Truncate));
    picture.write("mine");
    picture.close();

    // Every reported line must start with "kept"; on failure the message shows the offending line.
    const QStringList done = createInstallation(dir.path(), dir.path());
    for (const QString& line : done)
        QVERIFY2(line.startsWith(QStringLiteral("kept")), qPrintable(line));
    Store store;
    store.open(dir.filePath(QStringLiteral("lavena.db")));
    // Three tariffs means the database was neither replaced nor seeded again; 4 bytes is the
    // length of "mine".
    QCOMPARE(store.tariffs().size(), 3);
    QCOMPARE(ini.read_setting(QStringLiteral("db"), QStringLiteral("path")),
             QStringLiteral("/elsewhere/lavena.db"));
    QCOMPARE(QFileInfo(picture).size(), 4);
}

void InstallTest::executableInitCommand() {
    // The settings file goes beside the executable, so run a copy of it from a directory of our own.
    QTemporaryDir bin;
    const QString exe = bin.filePath(QStringLiteral("lavena"));
    // LAVENA_EXE is the built program's path, given as a macro. It is the copy, not the build
    // folder, that gets lavena.ini beside it, as the last check shows.
    QVERIFY(QFile::copy(QStringLiteral(LAVENA_EXE), exe));
    QProcess p;
    p.start(exe, {QStringLiteral("--init"), bin.filePath(QStringLiteral("inst"))});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(QFile::exists(bin.filePath(QStringLiteral("inst/lavena.db"))));
    QVERIFY(QFile::exists(bin.filePath(QStringLiteral("lavena.ini"))));

    // Without a target folder, --init must fail with exit code 2.
    p.start(exe, {QStringLiteral("--init")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 2);
}

void InstallTest::aLaxUmaskMakesNothingWritableByOthers() {
    // Started from a session whose umask takes nothing away (000), the program still makes no file
    // or folder that others may write: pictures, the database, its daily copies and their folder.
    QTemporaryDir bin;
    const QString exe = bin.filePath(QStringLiteral("lavena"));
    QVERIFY(QFile::copy(QStringLiteral(LAVENA_EXE), exe));
    // umask returns the old mask, and the child processes started below inherit the lax one.
    const mode_t before = ::umask(0);
    QProcess p;
    p.start(exe, {QStringLiteral("--init"), bin.filePath(QStringLiteral("inst"))});
    // Results go into flags instead of being checked at once. A failing QVERIFY returns from the
    // test and would skip restoring the umask.
    const bool inited = p.waitForFinished(60000) && p.exitCode() == 0;
    // The same QProcess is reused for the backup run, started from the installation folder and
    // writing its copy into inst/backup.
    p.setWorkingDirectory(bin.filePath(QStringLiteral("inst")));
    p.start(exe, {QStringLiteral("--backup"), bin.filePath(QStringLiteral("inst/backup"))});
    const bool copied = p.waitForFinished(60000) && p.exitCode() == 0;
    ::umask(before);
    QVERIFY(inited);
    QVERIFY2(copied, p.readAllStandardError().constData());
    // Walks every entry under bin, hidden ones and subfolders included, so the program copy,
    // lavena.ini, the installation and the backup folder are all checked.
    QDirIterator all(bin.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                     QDirIterator::Subdirectories);
    int seen = 0;
    while (all.hasNext()) {
        const QFileInfo f(all.next());
        ++seen;
        // Links are skipped; only real files and folders have their bits checked.
        if (f.isSymLink())
            continue;
        // Neither group nor others may write. On failure the path and the permission bits in hex
        // are shown.
        QVERIFY2(!(f.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther)),
                 qPrintable(f.filePath() + QStringLiteral(" ") + QString::number(int(f.permissions()), 16)));
    }
    QVERIFY(seen >= 6);  // the program, lavena.ini, the database, two pictures, the copy and its folder
    // The single backup run must leave exactly one file in the backup folder.
    QVERIFY(QDir(bin.filePath(QStringLiteral("inst/backup"))).entryList(QDir::Files).size() == 1);
}

QTEST_MAIN(InstallTest)
#include "test_install.moc"
