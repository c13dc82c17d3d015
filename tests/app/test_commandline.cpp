// The real executable's command line without a display, and Qt's own texts in Russian.

#include <QDialogButtonBox>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/program.h"
#include "app/translations.h"
#include "io/inifile.h"

using namespace lavena;

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs the executable as a shell without any display would: no DISPLAY, no Qt platform chosen.
Run run(const QStringList& arguments, const QString& program = QStringLiteral(LAVENA_EXE)) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void options_data();
    void options();
    void helpNamesEveryCommand();
    void initPrintsItsCodesOnce();
    void qtTextsInRussian();
};

void CommandLineTest::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");  // "usage": the usage text
    QTest::addColumn<QString>("err");
    QTest::newRow("help") << QStringList{"--help"} << 0 << QStringLiteral("usage") << QString();
    QTest::newRow("help, later parameters ignored")
        << QStringList{"--help", "in"} << 0 << QStringLiteral("usage") << QString();
    QTest::newRow("version") << QStringList{"--version"} << 0 << QStringLiteral("lavena " LAVENA_VERSION "\n")
                             << QString();
    QTest::newRow("unknown option") << QStringList{"--gate=in"} << 2 << QString()
                                    << QStringLiteral("lavena: неизвестный параметр --gate=in\n\n") +
                                           usageText();
    QTest::newRow("bare double dash") << QStringList{"--"} << 2 << QString()
                                      << QStringLiteral("lavena: неизвестный параметр --\n\n") + usageText();
    QTest::newRow("init without folder")
        << QStringList{"--init"} << 2 << QString() << QStringLiteral("usage: lavena --init DIR\n");
}

void CommandLineTest::helpNamesEveryCommand() {
    // What the program takes, as staff and the package's scripts type it: each one in --help.
    const QString help = run({QStringLiteral("--help")}).out;
    for (const char* command : {"lavena [in | out]", "--init КАТАЛОГ", "--backup КАТАЛОГ", "--init-db", "--copy-db ФАЙЛ",
                                "--web-password", "--serve", "--help", "--version"})
        QVERIFY2(help.contains(QString::fromUtf8(command)), command);
    QVERIFY(help.contains(QStringLiteral("14 новейших")));
}

void CommandLineTest::options() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run r = run(arguments);
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, out == QLatin1String("usage") ? usageText() : out);
    if (!err.isEmpty())
        QCOMPARE(r.err, err);
}

void CommandLineTest::initPrintsItsCodesOnce() {
    // The settings file goes beside the executable: run a copy of it from a folder of our own.
    QTemporaryDir bin;
    const QString exe = bin.filePath(QStringLiteral("lavena"));
    QVERIFY(QFile::copy(QStringLiteral(LAVENA_EXE), exe));
    const Run first = run({QStringLiteral("--init"), bin.filePath(QStringLiteral("data"))}, exe);
    QCOMPARE(first.code, 0);
    const SettingsFile ini(bin.path());
    const QString codes[] = {ini.read_setting(QStringLiteral("login"), QStringLiteral("password")),
                             ini.read_setting(QStringLiteral("spravka"), QStringLiteral("password2")),
                             ini.read_setting(QStringLiteral("otchet"), QStringLiteral("password3"))};
    for (const QString& code : codes) {
        QVERIFY2(QRegularExpression(QStringLiteral("^8\\d{8}$")).match(code).hasMatch(), qPrintable(code));
        QVERIFY2(first.out.contains(code), qPrintable(first.out));
        // As staff type it: the terminal's field shows the first 8 already.
        QVERIFY2(first.out.contains(QStringLiteral("наберите %1 после начальной 8").arg(code.mid(1))),
                 qPrintable(first.out));
    }
    QVERIFY(codes[0] != codes[1] && codes[1] != codes[2] && codes[0] != codes[2]);
    // Without a display the default pictures have the common full-HD size.
    QCOMPARE(QImage(bin.filePath(QStringLiteral("data/entry.bmp"))).size(), QSize(1920, 1080));

    // A second run keeps the file and shows no code again.
    const Run second = run({QStringLiteral("--init"), bin.filePath(QStringLiteral("data"))}, exe);
    QCOMPARE(second.code, 0);
    for (const QString& code : codes)
        QVERIFY2(!second.out.contains(code), qPrintable(second.out));
}

void CommandLineTest::qtTextsInRussian() {
    const QStringList loaded = installRussianTranslations(*QCoreApplication::instance());
    QVERIFY2(!loaded.isEmpty(), "Qt's Russian translations (qt6-translations-l10n) were not found");
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Отмена"));
}

QTEST_MAIN(CommandLineTest)
#include "test_commandline.moc"
