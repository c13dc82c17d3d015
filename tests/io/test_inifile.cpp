// The settings file: values read back as written, hand-made lines survive a write, and a file that
// cannot be written is reported and left alone.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "io/inifile.h"
#include "site/sitesettings.h"
#include "support/rootrights.h"

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

using namespace lavena;
using lavena::test::WithoutRootRights;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare the same.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Truncates first and returns true only if the open succeeded and every byte was written; the
// QFile closes and flushes when it goes out of scope.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Runs the stored function from its destructor, so a restore still happens when a QVERIFY or QSKIP
// returns early from the test function.
struct Finally {
    std::function<void()> f;
    ~Finally() { f(); }
};

// Read bits for owner, group and others; the other masks below are built from it.
constexpr QFileDevice::Permissions kReadOnly =
    QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions kReadWrite =
    kReadOnly | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
// On a directory the execute bits allow entering it and looking up names, so a directory mask
// needs them to reach the file inside.
constexpr QFileDevice::Permissions kSearch =
    QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

}  // namespace

// init() gives every test function a fresh temporary directory and cleanup() deletes it, so no
// file is carried from one test into the next.
class SettingsFileTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void valuesReadBackUnchanged_data();
    void valuesReadBackUnchanged();
    void missingFileReadsEmptyAndIsNotCreated();
    void missingSectionOrKeyReadsEmpty();
    void namesMatchRegardlessOfCase_data();
    void namesMatchRegardlessOfCase();
    void writeFindsTheKeyRegardlessOfCase();
    void writeReplacesOnlyItsLine();
    void newKeyGoesIntoItsSection();
    void newSectionAndNewFile();
    void aLinkIsWrittenThrough();
    void oddFilesStillRead_data();
    void oddFilesStillRead();
    void writeKeepsCrlfLineEnds();
    void linesItDoesNotOwnKeepTheirBytes_data();
    void linesItDoesNotOwnKeepTheirBytes();
    void longValuesAreCutOnRead();
    void everyChangeIsSeenByTheNextRead();
    void unwritableFileThrowsAndStaysUnchanged_data();
    void unwritableFileThrowsAndStaysUnchanged();
    void customerSettingsFromTheFile_data();
    void customerSettingsFromTheFile();
    void customerSettingsWrittenAreReadBack();

private:
    // The file name SettingsFile is expected to use in its folder; tests write and compare its
    // bytes directly with readBytes and writeBytes.
    QString iniPath() const { return dir_->filePath(QStringLiteral("lavena.ini")); }
    // Returns a new SettingsFile on the test directory each time it is called.
    SettingsFile settings() const { return SettingsFile(dir_->path()); }

    // Held by pointer so init() can create a new directory and cleanup() can delete it between
    // test functions.
    std::unique_ptr<QTemporaryDir> dir_;
};

void SettingsFileTest::aLinkIsWrittenThrough() {
    // A system-wide installation: lavena.ini beside the program is a link into the settings folder,
    // which the first write creates the file in (the link may point at nothing yet).
    QTemporaryDir settingsFolder;
    // The target lives in another folder, and the link is made before the target exists, so at
    // first it points at nothing.
    const QString real = settingsFolder.filePath(QStringLiteral("lavena.ini"));
    QVERIFY(QFile::link(real, iniPath()));
    // folder() must resolve through the link to the target's folder, not report the folder holding
    // the link.
    QCOMPARE(settings().folder(), QFileInfo(settingsFolder.path()).absoluteFilePath());
    // The first pass creates the file through the dangling link and the second rewrites an
    // existing file. After each write the link must still be a link rather than a regular file put
    // in its place, and the target must have no read bits for group or others.
    for (const QString& value : {QStringLiteral("first"), QStringLiteral("second")}) {
        settings().write_setting(QStringLiteral("web"), QStringLiteral("port"), value);
        QVERIFY(QFileInfo(iniPath()).isSymLink());
        QCOMPARE(settings().read_setting(QStringLiteral("web"), QStringLiteral("port")), value);
        QCOMPARE(QFileInfo(real).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }
    // The program folder must end up holding only the link, with no temporary or backup file left
    // beside it.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("lavena.ini")});
}

void SettingsFileTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    // A failed QVERIFY here fails the test function about to run, so tests never run without a
    // directory.
    QVERIFY(dir_->isValid());
}

void SettingsFileTest::cleanup() {
    dir_.reset();
}

// Most rows expect the value back exactly as written: surrounding blanks, quotes, and text that
// looks like a section header or a comment must not be trimmed or interpreted on read.
void SettingsFileTest::valuesReadBackUnchanged_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // Adds a row whose expected value is the written value itself.
    const auto same = [](const char* name, const QString& v) { QTest::newRow(name) << v << v; };
    same("plain", QStringLiteral("smtp.example.com"));
    same("equals signs", QStringLiteral("a=b==c"));
    same("Cyrillic", QStringLiteral("Автомойка «Чистый берег»"));
    same("blanks around", QStringLiteral("  spaced  "));
    same("leading blank", QStringLiteral(" lead"));
    same("trailing tab", QStringLiteral("tab\t"));
    same("blanks only", QStringLiteral("   "));
    same("commas", QStringLiteral("a, b,c"));
    same("wrapped in double quotes", QStringLiteral("\"quoted\""));
    same("quotes and blanks", QStringLiteral("\" q \""));
    same("lone quote", QStringLiteral("\""));
    same("two quotes", QStringLiteral("\"\""));
    same("quote at the start only", QStringLiteral("\"start"));
    same("empty", QString());
    same("looks like a section", QStringLiteral("[db]"));
    same("looks like a comment", QStringLiteral("; not a comment"));
    same("Windows path", QStringLiteral("C:\\Мойка\\entry.bmp"));
    // A value is one line, so a line break can only become a blank.
    QTest::newRow("line break") << QStringLiteral("a\nb") << QStringLiteral("a b");
}

// The value sits between two neighbouring keys, so a value that broke the line structure would
// show up as a changed "before" or "after".
void SettingsFileTest::valuesReadBackUnchanged() {
    QFETCH(QString, value);
    QFETCH(QString, expected);

    const SettingsFile ini = settings();
    const QString section = QStringLiteral("mail");
    ini.write_setting(section, QStringLiteral("before"), QStringLiteral("1"));
    ini.write_setting(section, QStringLiteral("res"), value);
    ini.write_setting(section, QStringLiteral("after"), QStringLiteral("2"));
    QCOMPARE(ini.read_setting(section, QStringLiteral("res")), expected);
    QCOMPARE(ini.read_setting(section, QStringLiteral("before")), QStringLiteral("1"));
    QCOMPARE(ini.read_setting(section, QStringLiteral("after")), QStringLiteral("2"));

    // Written over an earlier value of the same key.
    ini.write_setting(section, QStringLiteral("res"), QStringLiteral("old"));
    ini.write_setting(section, QStringLiteral("res"), value);
    QCOMPARE(ini.read_setting(section, QStringLiteral("res")), expected);
    QCOMPARE(ini.read_setting(section, QStringLiteral("after")), QStringLiteral("2"));
}

// Reading never creates the file, nor a folder that does not exist; both cases read as empty.
void SettingsFileTest::missingFileReadsEmptyAndIsNotCreated() {
    QCOMPARE(settings().read_setting(QStringLiteral("db"), QStringLiteral("path")), QString());
    QVERIFY(!QFile::exists(iniPath()));

    const SettingsFile nowhere(dir_->filePath(QStringLiteral("missing/dir")));
    QCOMPARE(nowhere.read_setting(QStringLiteral("db"), QStringLiteral("path")), QString());
    QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("missing"))));
}

// A lookup is limited to the named section, even when the key exists under another section.
void SettingsFileTest::missingSectionOrKeyReadsEmpty() {
    QVERIFY(writeBytes(iniPath(), "[a]\nx=1\n[b]\ny=2\n"));
    const SettingsFile ini = settings();
    QCOMPARE(ini.read_setting(QStringLiteral("a"), QStringLiteral("x")), QStringLiteral("1"));
    QCOMPARE(ini.read_setting(QStringLiteral("b"), QStringLiteral("y")), QStringLiteral("2"));
    QCOMPARE(ini.read_setting(QStringLiteral("c"), QStringLiteral("x")), QString());
    QCOMPARE(ini.read_setting(QStringLiteral("a"), QStringLiteral("z")), QString());
    // A key of another section is not this section's.
    QCOMPARE(ini.read_setting(QStringLiteral("a"), QStringLiteral("y")), QString());
    QCOMPARE(ini.read_setting(QStringLiteral("b"), QStringLiteral("x")), QString());
}

// The file spells its names in mixed case; rows ask in lower case, upper case and as written, and
// the Cyrillic rows show that case folding is not limited to ASCII.
void SettingsFileTest::namesMatchRegardlessOfCase_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("lower") << QStringLiteral("mail") << QStringLiteral("login") << QStringLiteral("user");
    QTest::newRow("upper") << QStringLiteral("MAIL") << QStringLiteral("LOGIN") << QStringLiteral("user");
    QTest::newRow("as written") << QStringLiteral("Mail") << QStringLiteral("Login")
                                << QStringLiteral("user");
    QTest::newRow("Cyrillic lower") << QStringLiteral("тарифы") << QStringLiteral("основной")
                                    << QStringLiteral("Мойка");
    QTest::newRow("Cyrillic upper") << QStringLiteral("ТАРИФЫ") << QStringLiteral("ОСНОВНОЙ")
                                    << QStringLiteral("Мойка");
}

void SettingsFileTest::namesMatchRegardlessOfCase() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    // toUtf8 is needed because the file holds Cyrillic names.
    QVERIFY(writeBytes(iniPath(), QStringLiteral("[Mail]\nLogin=user\n[Тарифы]\nОсновной=Мойка\n").toUtf8()));
    QCOMPARE(settings().read_setting(section, key), expected);
}

// A write given "MAIL" and "login" must replace the existing "Login=" line in "[Mail]" rather than
// add a second section or key. The counts ignore case, so the test does not care which spelling
// the rewritten line uses.
void SettingsFileTest::writeFindsTheKeyRegardlessOfCase() {
    QVERIFY(writeBytes(iniPath(), "[Mail]\nLogin=user\nres=1\n"));
    settings().write_setting(QStringLiteral("MAIL"), QStringLiteral("login"), QStringLiteral("other"));

    const QString text = QString::fromUtf8(readBytes(iniPath()));
    QCOMPARE(text.count(QStringLiteral("[Mail]"), Qt::CaseInsensitive), 1);
    QCOMPARE(text.count(QStringLiteral("login="), Qt::CaseInsensitive), 1);
    QCOMPARE(settings().read_setting(QStringLiteral("mail"), QStringLiteral("LOGIN")),
             QStringLiteral("other"));
    QCOMPARE(settings().read_setting(QStringLiteral("mail"), QStringLiteral("res")), QStringLiteral("1"));
}

// Only the old path line changes, and it is rewritten as "path=/new/lavena.db" without its blanks.
// Comments, blank lines, an unknown key, the same key name under [mail], and a last line holding
// only a tab all keep their exact bytes.
void SettingsFileTest::writeReplacesOnlyItsLine() {
    const QByteArray head =
        "; lavena settings\n"
        "# edited by hand\n"
        "\n"
        "[db]\n";
    // Blanks before the key, around "=" and after the value are all dropped when the line is
    // rewritten.
    const QByteArray oldLine = "  path = /old/lavena.db   \n";
    const QByteArray tail = QStringLiteral(
                                "unknown key=keep me  \n"
                                "; comment inside, with = sign\n"
                                "\n"
                                "[mail]\n"
                                "path=of another section\n"
                                "login = user@example.com\n"
                                "[logo]\n"
                                "text=Автомойка\n"
                                "\t\n")
                                .toUtf8();
    QVERIFY(writeBytes(iniPath(), head + oldLine + tail));

    settings().write_setting(QStringLiteral("db"), QStringLiteral("path"), QStringLiteral("/new/lavena.db"));

    // An exact byte comparison, so any change outside the replaced line fails the test.
    QCOMPARE(readBytes(iniPath()), head + "path=/new/lavena.db\n" + tail);
    // A key with the same name in a later section must be untouched by the write to [db].
    QCOMPARE(settings().read_setting(QStringLiteral("mail"), QStringLiteral("path")),
             QStringLiteral("of another section"));
}

// A new key must go into its own section. The test only fixes that it lands between "[a]" and
// "[b]", not where it falls relative to the blank line.
void SettingsFileTest::newKeyGoesIntoItsSection() {
    const QStringList original = {QStringLiteral("[a]"), QStringLiteral("x=1"), QString(),
                                  QStringLiteral("[b]"), QStringLiteral("y=2")};
    QVERIFY(writeBytes(iniPath(), (original.join(u'\n') + u'\n').toUtf8()));

    settings().write_setting(QStringLiteral("a"), QStringLiteral("z"), QStringLiteral("3"));

    QStringList lines = QString::fromUtf8(readBytes(iniPath())).split(u'\n');
    // Splitting text that ends in "\n" yields a trailing empty string; removing it checks the
    // final line end and leaves the lines to compare.
    QCOMPARE(lines.takeLast(), QString());  // the file still ends in a line end
    const qsizetype at = lines.indexOf(QStringLiteral("z=3"));
    // If "z=3" is missing, indexOf returns -1 and this check fails; the message prints the lines
    // joined by " | ".
    QVERIFY2(at > lines.indexOf(QStringLiteral("[a]")) && at < lines.indexOf(QStringLiteral("[b]")),
             qPrintable(lines.join(QStringLiteral(" | "))));
    // With the new line removed the rest must equal the original, so nothing else moved or
    // changed.
    lines.removeAt(at);
    QCOMPARE(lines, original);
    QCOMPARE(settings().read_setting(QStringLiteral("a"), QStringLiteral("z")), QStringLiteral("3"));
    QCOMPARE(settings().read_setting(QStringLiteral("b"), QStringLiteral("z")), QString());
}

// The first write creates the file, and a key in a section not yet present is appended, so the
// earlier bytes stay as a prefix.
void SettingsFileTest::newSectionAndNewFile() {
    const SettingsFile ini = settings();
    ini.write_setting(QStringLiteral("db"), QStringLiteral("path"), QStringLiteral("/x/lavena.db"));
    QVERIFY(QFile::exists(iniPath()));
    QCOMPARE(ini.read_setting(QStringLiteral("db"), QStringLiteral("path")), QStringLiteral("/x/lavena.db"));

    const QByteArray before = readBytes(iniPath());
    ini.write_setting(QStringLiteral("print"), QStringLiteral("onoff"), QStringLiteral("1"));
    QVERIFY(readBytes(iniPath()).startsWith(before));
    QCOMPARE(ini.read_setting(QStringLiteral("print"), QStringLiteral("onoff")), QStringLiteral("1"));
    QCOMPARE(ini.read_setting(QStringLiteral("db"), QStringLiteral("path")), QStringLiteral("/x/lavena.db"));
}

// Each row hides "path=/x/lavena.db" in [db] among something unusual: a UTF-8 byte-order mark,
// CRLF ends, lines without "=", control bytes, lines with an empty name, keys commented out with
// ";" or "#", blanks around names, no final line end, or bytes that are not UTF-8.
void SettingsFileTest::oddFilesStillRead_data() {
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("BOM before the first section") << QByteArray("\xEF\xBB\xBF[db]\npath=/x/lavena.db\n");
    QTest::newRow("CRLF line ends") << QByteArray("[mail]\r\nres=1\r\n[db]\r\npath=/x/lavena.db\r\n");
    QTest::newRow("BOM and CRLF") << QByteArray("\xEF\xBB\xBF[db]\r\npath=/x/lavena.db\r\n");
    QTest::newRow("lines without equals sign")
        << QByteArray("garbage\n[db]\nno equals here\n\npath=/x/lavena.db\nmore garbage\n");
    QTest::newRow("control characters and lone equals")
        << QByteArray("\x01\x02\x7f\n=orphan\n[db]\n=\npath=/x/lavena.db\n");
    QTest::newRow("commented out keys")
        << QByteArray("[db]\n;path=/wrong\n#path=/wrong\npath=/x/lavena.db\n");
    QTest::newRow("blanks around names") << QByteArray("  [ db ]  \n\tpath  =  /x/lavena.db  \n");
    QTest::newRow("no line end at the end") << QByteArray("[db]\npath=/x/lavena.db");
    QTest::newRow("not UTF-8 elsewhere")
        << QByteArray("; \xcd\xe0\xf1\xf2\xf0\xee\xe9\xea\xe8\n[db]\npath=/x/lavena.db\n");
}

void SettingsFileTest::oddFilesStillRead() {
    QFETCH(QByteArray, content);
    QVERIFY(writeBytes(iniPath(), content));
    QCOMPARE(settings().read_setting(QStringLiteral("db"), QStringLiteral("path")),
             QStringLiteral("/x/lavena.db"));

    // And still take a new value.
    settings().write_setting(QStringLiteral("db"), QStringLiteral("path"), QStringLiteral("/y/lavena.db"));
    QCOMPARE(settings().read_setting(QStringLiteral("db"), QStringLiteral("path")),
             QStringLiteral("/y/lavena.db"));
}

// The replaced line keeps its CRLF end, and the new key, appended to [mail] (the last section),
// gets one too.
void SettingsFileTest::writeKeepsCrlfLineEnds() {
    QVERIFY(writeBytes(iniPath(), "; made on Windows\r\n[db]\r\npath=/old\r\n[mail]\r\nres=1\r\n"));
    settings().write_setting(QStringLiteral("db"), QStringLiteral("path"), QStringLiteral("/new"));
    settings().write_setting(QStringLiteral("mail"), QStringLiteral("login"), QStringLiteral("u"));
    QCOMPARE(readBytes(iniPath()),
             QByteArray("; made on Windows\r\n[db]\r\npath=/new\r\n[mail]\r\nres=1\r\nlogin=u\r\n"));
}

void SettingsFileTest::linesItDoesNotOwnKeepTheirBytes_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");  // once [intime] text is 7 and [logo] text is "Мойка"
    QTest::addColumn<QString>("tariff");    // what [tarifs] 0 reads as
    QTest::addColumn<QString>("replaced");  // the lines whose bytes are not UTF-8 and read replaced

    // Carried over from an older installation: the Windows Cyrillic code page, "Тест №1" and
    // "Мойка" in it. Lines the writer does not change keep their bytes; its own lines are written
    // in the same code page.
    QTest::newRow("cp1251") << QByteArray(
                                   "; \xD2\xE5\xF1\xF2\r\n[tarifs]\r\n0=\xD2\xE5\xF1\xF2 \xB9"
                                   "1\r\n[logo]\r\ntext=x\r\n")
                            << QByteArray(
                                   "; \xD2\xE5\xF1\xF2\r\n[tarifs]\r\n0=\xD2\xE5\xF1\xF2 \xB9"
                                   "1\r\n[logo]\r\ntext="
                                   "\xCC\xEE\xE9\xEA\xE0\r\n\r\n[intime]\r\ntext=7\r\n")
                            << QStringLiteral("Тест №1") << QString();
    // A UTF-8 file with one byte that is not (a comment typed in another editor): the other lines
    // read and are written in UTF-8; the stray byte is kept where it stands.
    QTest::newRow("UTF-8 with a stray byte")
        << QByteArray("; r\xE9glages\n[tarifs]\n0=Тест №1\n[logo]\ntext=x\n")
        << QByteArray("; r\xE9glages\n[tarifs]\n0=Тест №1\n[logo]\ntext=Мойка\n\n[intime]\ntext=7\n")
        << QStringLiteral("Тест №1") << QStringLiteral("1");
    // A byte-order mark, odd blanks and a last line without its end stay as they were.
    QTest::newRow("UTF-8 with a BOM") << QByteArray("\xEF\xBB\xBF[tarifs]\n0 =  Тест №1 \n[logo]\ntext=x")
                                      << QByteArray(
                                             "\xEF\xBB\xBF[tarifs]\n0 =  Тест №1 \n[logo]\ntext=Мойка\n\n"
                                             "[intime]\ntext=7\n")
                                      << QStringLiteral("Тест №1") << QString();
}

// The tariff is read before and after the writes, so the writes must not change how untouched
// lines decode.
void SettingsFileTest::linesItDoesNotOwnKeepTheirBytes() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, tariff);
    QVERIFY(writeBytes(iniPath(), before));
    // The BOM row shows that a hand-written "0 =  Тест №1 " reads as the value without its
    // surrounding blanks.
    QCOMPARE(settings().read_setting(QStringLiteral("tarifs"), QStringLiteral("0")), tariff);
    QStringList replaced;
    for (int line : settings().linesNotUtf8())
        replaced << QString::number(line);
    // QTEST compares the list against the row's "replaced" column.
    QTEST(replaced.join(u','), "replaced");
    settings().write_setting(QStringLiteral("logo"), QStringLiteral("text"), QStringLiteral("Мойка"));
    settings().write_setting(QStringLiteral("intime"), QStringLiteral("text"), QStringLiteral("7"));
    // An exact byte comparison against the row's expected file.
    QCOMPARE(readBytes(iniPath()), after);
    QCOMPARE(settings().read_setting(QStringLiteral("logo"), QStringLiteral("text")),
             QStringLiteral("Мойка"));
    QCOMPARE(settings().read_setting(QStringLiteral("tarifs"), QStringLiteral("0")), tariff);
}

// The 15-character chunk mixes ASCII and Cyrillic, so its UTF-8 form is longer than its character
// count; the cut at 2047 is counted in QString characters, as the comparison with left() shows.
void SettingsFileTest::longValuesAreCutOnRead() {
    QString longValue;
    // 200 chunks of 15 characters give exactly 3000.
    while (longValue.size() < 3000)
        longValue += QStringLiteral("0123456789абвгд");
    const SettingsFile ini = settings();

    // The whole value is written; only the read cuts it.
    ini.write_setting(QStringLiteral("mail"), QStringLiteral("res"), longValue);
    QCOMPARE(ini.read_setting(QStringLiteral("mail"), QStringLiteral("res")),
             longValue.left(SettingsFile::kMaxValueLength));
    QCOMPARE(SettingsFile::kMaxValueLength, 2047);

    // A value of exactly the maximum length reads back whole, so the limit includes 2047.
    const QString fits = longValue.left(2047);
    ini.write_setting(QStringLiteral("mail"), QStringLiteral("res"), fits);
    QCOMPARE(ini.read_setting(QStringLiteral("mail"), QStringLiteral("res")), fits);
}

void SettingsFileTest::everyChangeIsSeenByTheNextRead() {
    // Reads come in dozens at start-up and must not each read the whole file again, yet an edit is
    // seen at once: in place with the same size right after the last change, a new file put in
    // place, the file removed.
    const SettingsFile ini = settings();
    // Opens without truncating and every text written has the same length, so the file keeps its
    // identity and size and only its content changes.
    const auto writeInPlace = [this](const QByteArray& bytes) {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::ReadWrite));  // the same file, not a new one
        QCOMPARE(f.write(bytes), bytes.size());
    };
    writeInPlace("[main]\ncode=1111\n");
    QCOMPARE(ini.read_setting(QStringLiteral("main"), QStringLiteral("code")), QStringLiteral("1111"));
    writeInPlace("[main]\ncode=2222\n");
    QCOMPARE(ini.read_setting(QStringLiteral("main"), QStringLiteral("code")), QStringLiteral("2222"));
    QTest::qWait(100);  // long enough for the values read to be kept
    QCOMPARE(ini.read_setting(QStringLiteral("main"), QStringLiteral("code")), QStringLiteral("2222"));
    writeInPlace("[main]\ncode=3333\n");
    QCOMPARE(ini.read_setting(QStringLiteral("main"), QStringLiteral("code")), QStringLiteral("3333"));
    ini.write_setting(QStringLiteral("main"), QStringLiteral("code"), QStringLiteral("4444"));
    QCOMPARE(ini.read_setting(QStringLiteral("main"), QStringLiteral("code")), QStringLiteral("4444"));
    // After the file is removed a read must return empty, not a value remembered from before.
    QVERIFY(QFile::remove(iniPath()));
    QCOMPARE(ini.read_setting(QStringLiteral("main"), QStringLiteral("code")), QString());
    // Another installation's file is its own.
    QTemporaryDir other;
    SettingsFile(other.path())
        .write_setting(QStringLiteral("main"), QStringLiteral("code"), QStringLiteral("5"));
    // The file was removed above, so this open creates it again; the write must not reach the
    // other folder's file.
    writeInPlace("[main]\ncode=6\n");
    QCOMPARE(SettingsFile(other.path()).read_setting(QStringLiteral("main"), QStringLiteral("code")),
             QStringLiteral("5"));
    QCOMPARE(ini.read_setting(QStringLiteral("main"), QStringLiteral("code")), QStringLiteral("6"));
}

void SettingsFileTest::unwritableFileThrowsAndStaysUnchanged_data() {
    QTest::addColumn<bool>("dirExists");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QFileDevice::Permissions>("dirPermissions");
    QTest::addColumn<QFileDevice::Permissions>("filePermissions");

    // The directory would let the file be replaced; only the file's own protection stops it.
    QTest::newRow("read-only file") << true << true << (kReadWrite | kSearch) << kReadOnly;
    QTest::newRow("read-only directory") << true << true << (kReadOnly | kSearch) << kReadWrite;
    QTest::newRow("read-only directory, no file yet") << true << false << (kReadOnly | kSearch) << kReadWrite;
    QTest::newRow("missing directory") << false << false << kReadWrite << kReadWrite;
}

void SettingsFileTest::unwritableFileThrowsAndStaysUnchanged() {
    QFETCH(bool, dirExists);
    QFETCH(bool, fileExists);
    QFETCH(QFileDevice::Permissions, dirPermissions);
    QFETCH(QFileDevice::Permissions, filePermissions);

    // A subfolder is used so that its permissions can be changed while the test directory itself
    // stays removable.
    const QString appDir = dir_->filePath(QStringLiteral("app"));
    const SettingsFile ini(appDir);
    const QString path = ini.path();
    const QByteArray before = QStringLiteral("[db]\npath=/old/lavena.db\n; keep\n").toUtf8();
    if (dirExists) {
        QVERIFY(QDir().mkdir(appDir));
        if (fileExists)
            QVERIFY(writeBytes(path, before));
    }
    // Let another user reach the directory, and let the temporary one go again whatever happens.
    QVERIFY(QFile::setPermissions(dir_->path(), kReadOnly | kSearch | QFileDevice::WriteOwner));
    // Gives the subfolder read, write and search rights back, so the temporary directory can
    // delete it even when a check fails.
    const Finally restore{[&] { QFile::setPermissions(appDir, kReadWrite | kSearch); }};
    if (fileExists)
        QVERIFY(QFile::setPermissions(path, filePermissions));
    if (dirExists)
        QVERIFY(QFile::setPermissions(appDir, dirPermissions));

    // Stays empty if write_setting does not throw, which makes the QCOMPARE below fail.
    QString message;
    {
        const WithoutRootRights rights;
        // If this user can still write the folder and the file, the write could not fail, so the
        // row is skipped rather than failed.
        if (dirExists && QFileInfo(appDir).isWritable() && (!fileExists || QFileInfo(path).isWritable())) {
            QSKIP("this user may write there anyway");
        }
        try {
            // Must throw SettingsError whose message names the file's path.
            ini.write_setting(QStringLiteral("db"), QStringLiteral("path"), QStringLiteral("/new/lavena.db"));
        } catch (const SettingsError& e) {
            message = QString::fromUtf8(e.what());
        }
    }
    QCOMPARE(message, QStringLiteral("Unable to write to ") + path);

    // After the failure an existing file keeps its bytes and no temporary file remains in the
    // folder; when there was no file, none is created.
    if (fileExists) {
        QCOMPARE(readBytes(path), before);
        QCOMPARE(QDir(appDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("lavena.ini")});
    } else {
        QVERIFY(!QFileInfo::exists(path));
    }
}

// The first row shows the fallbacks: off, every 5, days 30, a bonus of 10 minutes, and keep_months
// 0. Blanks around values are trimmed. Figures outside their ranges are still read but switch the
// bonus off: every=1, days=0 and a percent of 150 are refused, while the write test accepts
// every=2, days=1 and a percent of 1. An unknown kind gives value 0 and not percent. Text that is
// not a number falls back, and keep_months=-3 reads as 0 while 120 is accepted.
void SettingsFileTest::customerSettingsFromTheFile_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("every");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("bonus");
    QTest::addColumn<bool>("percent");
    QTest::addColumn<int>("keepMonths");
    QTest::newRow("a file of an earlier version: off, kept always")
        << QByteArray("[options]\r\nposts=4\r\n") << false << 5 << 30 << 10 << false << 0;
    QTest::newRow("minutes") << QByteArray(
                                    "[loyalty]\r\nonoff=1\r\nevery=3\r\ndays=7\r\nkind=minutes\r\n"
                                    "bonus=15\r\n[phones]\r\nkeep_months=12\r\n")
                             << true << 3 << 7 << 15 << false << 12;
    QTest::newRow("percent, blanks around")
        << QByteArray("[loyalty]\r\nonoff= 1 \r\nevery= 10\r\ndays=365\r\nkind= percent \r\nbonus=100\r\n")
        << true << 10 << 365 << 100 << true << 0;
    QTest::newRow("switched off") << QByteArray("[loyalty]\r\nonoff=0\r\nevery=3\r\n") << false << 3 << 30
                                  << 10 << false << 0;
    // Figures edited by hand out of their ranges switch the bonus off: nobody chose such a bonus.
    QTest::newRow("every first visit")
        << QByteArray("[loyalty]\r\nonoff=1\r\nevery=1\r\n") << false << 1 << 30 << 10 << false << 0;
    QTest::newRow("a window of no days")
        << QByteArray("[loyalty]\r\nonoff=1\r\ndays=0\r\n") << false << 5 << 0 << 10 << false << 0;
    QTest::newRow("more than the whole amount")
        << QByteArray("[loyalty]\r\nonoff=1\r\nkind=percent\r\nbonus=150\r\n") << false << 5 << 30 << 150
        << true << 0;
    QTest::newRow("a kind nobody knows")
        << QByteArray("[loyalty]\r\nonoff=1\r\nkind=points\r\n") << false << 5 << 30 << 0 << false << 0;
    QTest::newRow("not a number") << QByteArray(
                                         "[loyalty]\r\nonoff=1\r\nevery=five\r\n[phones]\r\n"
                                         "keep_months=six\r\n")
                                  << false << 5 << 30 << 10 << false << 0;
    QTest::newRow("months out of range: kept always")
        << QByteArray("[phones]\r\nkeep_months=-3\r\n") << false << 5 << 30 << 10 << false << 0;
    QTest::newRow("ten years") << QByteArray("[phones]\r\nkeep_months=120\r\n") << false << 5 << 30 << 10
                               << false << 120;
}

void SettingsFileTest::customerSettingsFromTheFile() {
    QFETCH(QByteArray, ini);
    // Written through QFile so the file gets exactly the CRLF bytes of the row.
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    const LoyaltyRule rule = SiteSettings(dir_->path()).loyalty();
    QTEST(rule.on, "on");
    QTEST(rule.every, "every");
    QTEST(rule.days, "days");
    QTEST(rule.bonus.value, "bonus");
    // Only Percent is checked, so "false" covers both minutes and the unknown kind.
    QTEST(rule.bonus.kind == BonusKind::Percent, "percent");
    QTEST(SiteSettings(dir_->path()).phoneKeepMonths(), "keepMonths");
}

void SettingsFileTest::customerSettingsWrittenAreReadBack() {
    // The rules include both ends of the accepted ranges and a rule switched off; the off rule's
    // figures must survive too, so setLoyalty stores them even when the bonus is off.
    for (const LoyaltyRule& rule : {LoyaltyRule{true, 2, 1, Bonus{BonusKind::Percent, 1}},
                                    LoyaltyRule{true, 100, 365, Bonus{BonusKind::Minutes, 1440}},
                                    LoyaltyRule{false, 7, 14, Bonus{BonusKind::Minutes, 5}}}) {
        SiteSettings(dir_->path()).setLoyalty(rule);
        const LoyaltyRule back = SiteSettings(dir_->path()).loyalty();
        QCOMPARE(back.on, rule.on);
        QCOMPARE(back.every, rule.every);
        QCOMPARE(back.days, rule.days);
        // Compares kind and value together through Bonus's equality.
        QCOMPARE(back.bonus, rule.bonus);
    }
    SiteSettings(dir_->path()).setPhoneKeepMonths(36);
    QCOMPARE(SiteSettings(dir_->path()).phoneKeepMonths(), 36);
    // 0 is the value the data rows read for a missing or out-of-range keep_months, and it must
    // round-trip as well.
    SiteSettings(dir_->path()).setPhoneKeepMonths(0);
    QCOMPARE(SiteSettings(dir_->path()).phoneKeepMonths(), 0);
}

// Builds main() around a QCoreApplication, so no display is needed to run the tests.
QTEST_GUILESS_MAIN(SettingsFileTest)
#include "test_inifile.moc"
