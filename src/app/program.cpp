/*
 * Starts the program in one of two ways, chosen by its first argument. A command such as --init,
 * --backup, --init-db, --copy-db or a chain command runs without windows, prints what it did and
 * returns 0 when done, 1 when not done and 2 on wrong use. With no option, runMain opens the log,
 * checks that the settings can be read and sets the run mark. It then fills a Services record with
 * pointers to its own locals and builds a Program: the site, the printed forms, the gate and the
 * operator console, in that order. The event loop runs until the console closes or a signal stops
 * it. After that the Program is destroyed, the mark is cleared and the log is closed.
 */
#include "app/program.h"

#include <sys/stat.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/chaincommands.h"
#include "app/commandoutput.h"
#include "app/dbcommands.h"
#include "app/install.h"
#include "app/lifecycle.h"
#include "app/memory.h"
#include "app/serve.h"
#include "app/translations.h"
#include "app/webcommands.h"
#include "domain/clock.h"
#include "domain/texts.h"
#include "gate/gate.h"
#include "gui/terminal/gateterminal.h"
#include "gui/widgets/application.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/guard.h"
#include "io/log.h"
#include "io/timeprotocol.h"
#include "print/printer.h"
#include "print/summaries.h"
#include "print/tickets.h"
#include "site/sitesettings.h"
#include "store/backup.h"
#include "web/pagestate.h"
#include "web/statusserver.h"
#include "web/webaccess.h"

namespace lavena {

Program::Program(const Services& services) : services_(services) {
    // Set before the site reads anything, so the first large blocks already follow the fixed
    // threshold and the single heap.
    returnLargeBlocksToTheSystem();
    // The site comes first because the gate and the console are both given it. The printed forms
    // are built on the shared printer before the gate, which takes the two tickets.
    site_ = std::make_unique<Site>(state, services_);
    entryTicket_ = std::make_unique<EntryTicket>(*services_.printer);
    periodCertificate_ = std::make_unique<PeriodCertificate>(*services_.printer);
    periodTape_ = std::make_unique<PeriodTape>(*services_.printer);
    exitTicket_ = std::make_unique<ExitTicket>(*services_.printer);
    // The gate is given the site's store and clock, the site itself and both tickets, so all of
    // them must exist before this line.
    gate_ =
        std::make_unique<Gate>(site_->store(), site_->clock(), state, *site_, *entryTicket_, *exitTicket_);
    console_ =
        std::make_unique<OperatorConsole>(*site_, *gate_, *periodCertificate_, *periodTape_, services_);
    // The site's timers (the daily report, the daily copy, …) are found among the console's children
    // by their names, as the console's own are; the program still ends the site itself, last.
    site_->setParent(console_.get());
    // Start-up is handed the console, so it can only run once the console exists and has taken the
    // site as a child.
    runGuarded(*services_.dialogs, [this]() { site_->startUp(*console_); });
    // The page's process may start, stop or move to another port at any time.
    pageWatch_ = new QTimer(console_.get());
    // Named in the same way as the site's timers, which are found among the console's children by
    // their names.
    pageWatch_->setObjectName(QStringLiteral("Timer_web"));
    // Checked every 10 seconds.
    pageWatch_->setInterval(10000);
    // The console is the context, so the lambda is never called once the console is gone. appDir
    // is captured as a copy of the string.
    QObject::connect(pageWatch_, &QTimer::timeout, console_.get(),
                     [this, appDir = services_.appDir] { showPageState(appDir); });
    // Shown once at once, so the console does not wait 10 seconds for the first text.
    showPageState(services_.appDir);
    pageWatch_->start();
}

// Picks one reason the page is not served, first match wins: a damaged password hash, then no
// state file, then a port of zero or less (with the page's own reason). An empty reason means the
// page is up. Example: a valid hash and a state file with port 8443 give an empty reason, so
// webPageText gets true and 8443.
void Program::showPageState(const QString& appDir) {
    const std::optional<WebSettings> web = webSettings(site_->settings(), appDir);
    // The page's process leaves its state in the current directory, which is the data folder.
    const std::optional<PageState> page = readPageState(QDir::currentPath());
    QString why;
    if (web && !isWebPasswordHash(web->passwordHash))
        why = damagedWebPasswordText();
    else if (!page)
        why = QStringLiteral("её процесс не запущен (служба lavena-web, команда lavena --serve)");
    else if (page->port <= 0)
        why = page->why;
    QString text = webPageText(web, why.isEmpty(), page ? page->port : 0, why);
    // Settings problems are added after the text, joined by "; " inside one pair of parentheses.
    if (web && !web->problems.isEmpty())
        text += QStringLiteral(" (") + web->problems.join(QStringLiteral("; ")) + QLatin1Char(')');
    console_->showWebPage(text);
}

// The site is taken back from the console first. Otherwise the console would delete it among its
// children, and site_ would then delete it a second time.
Program::~Program() {
    // The windows go first, then the gate and the layouts they used, then the site they showed.
    if (site_)
        site_->setParent(nullptr);
    // The console goes explicitly, before the other members are destroyed.
    console_.reset();
}

namespace {

// What staff type on the terminal's keypad: the phone field begins with its 8 already, so a code
// that begins with 8 is typed without it.
QString typedAfterTheEight(const QString& code) {
    // Example: "812345678" gives "12345678". A code that does not start with 8 is returned whole.
    return code.startsWith(QLatin1Char('8')) ? code.mid(1) : code;
}

QString codesText(const AccessCodes& codes, const QString& settingsPath) {
    // One line per code: the description padded to 24 characters, the ini key to 21, then the code
    // and the digits to type.
    const auto line = [](const QString& what, const QString& key, const QString& code) {
        return QStringLiteral("  %1%2%3  наберите %4 после начальной 8\n")
            .arg(what.leftJustified(24), key.leftJustified(21), code, typedAfterTheEight(code));
    };
    return QStringLiteral(
               "\nКоды доступа этой установки (показываются один раз; хранятся в %1).\n"
               "На терминале поле номера уже начинается с 8: код набирают без его первой 8.\n")
               .arg(settingsPath) +
           line(QStringLiteral("закрыть терминал"), QStringLiteral("[login] password"), codes.close) +
           line(QStringLiteral("справка за период"), QStringLiteral("[spravka] password2"),
                codes.certificate) +
           line(QStringLiteral("отчёт за прошлый день"), QStringLiteral("[otchet] password3"), codes.report);
}

int runInit(int argc, char** argv) {
    // A missing or blank DIR is wrong use, exit code 2, before any Qt object exists.
    if (argc < 3 || trimBlanks(QString::fromLocal8Bit(argv[2])).isEmpty()) {
        print(stderr, QStringLiteral("usage: lavena --init DIR\n"));
        return 2;
    }
    // The default pictures take the screen's size when there is a screen; without one (a package
    // being installed, a test) Qt's offscreen platform draws them at the common 1920x1080.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const bool display =
            !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        // With a display, Qt tries xcb, then wayland, and falls back to offscreen.
        qputenv("QT_QPA_PLATFORM", display ? "xcb;wayland;offscreen" : "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QSize size = kDefaultPictureSize;
    // A real screen's size is used only when the platform is not offscreen. Otherwise the pictures
    // keep kDefaultPictureSize.
    if (QGuiApplication::platformName() != QLatin1String("offscreen") && QGuiApplication::primaryScreen())
        size = QGuiApplication::primaryScreen()->size();
    try {
        const QString appDir = QCoreApplication::applicationDirPath();
        AccessCodes codes;
        // The codes are filled only when lavena.ini is created by this call.
        const QStringList done = createInstallation(args.at(2), appDir, size, &codes);
        for (const QString& line : done)
            print(stdout, line + QLatin1Char('\n'));
        // An empty close code means the settings file was kept, so there are no new codes to show.
        if (!codes.close.isEmpty())
            print(stdout, codesText(codes, SiteSettings(appDir).path()));
        return 0;
    } catch (const std::exception& e) {
        print(stderr, QStringLiteral("lavena --init: ") + QString::fromUtf8(e.what()) + QLatin1Char('\n'));
        return 1;
    }
}

int runBackup(int argc, char** argv) {
    if (argc < 3 || trimBlanks(QString::fromLocal8Bit(argv[2])).isEmpty()) {
        print(stderr, QStringLiteral("usage: lavena --backup DIR\n"));
        return 2;
    }
    QCoreApplication app(argc, argv);
    const SiteSettings settings(QCoreApplication::applicationDirPath());
    // A database on a server is refused with 1; only the local file is copied here.
    if (settings.databaseServer()) {
        print(stderr, QStringLiteral(
                          "lavena --backup: база данных на сервере; её копию делает pg_dump (см. README)\n"));
        return 1;
    }
    const QString db = settings.savedDatabasePath();
    try {
        // The current time and kBackupsKept are passed in. Each older copy that backupDatabase
        // removes is listed after the new one.
        const Backup done =
            backupDatabase(db, app.arguments().at(2), QDateTime::currentDateTime(), kBackupsKept);
        print(stdout, QStringLiteral("created ") + done.file + QLatin1Char('\n'));
        for (const QString& old : done.removed)
            print(stdout, QStringLiteral("removed ") + old + QLatin1Char('\n'));
        return 0;
    } catch (const std::exception& e) {
        print(stderr, QStringLiteral("lavena --backup: ") + QString::fromUtf8(e.what()) + QLatin1Char('\n'));
        return 1;
    }
}

// --init-db and --copy-db FILE: the database server of two gate PCs, from the settings beside the
// program. No display is needed.
int runDbCommand(int argc, char** argv, bool copy) {
    const QString name = copy ? QStringLiteral("--copy-db") : QStringLiteral("--init-db");
    // --copy-db needs exactly one non-blank FILE; --init-db takes nothing more. Example: "lavena
    // --init-db x" has argc 3, so it prints the usage and returns 2.
    if (copy ? argc != 3 || trimBlanks(QString::fromLocal8Bit(argv[2])).isEmpty() : argc != 2) {
        print(stderr, QStringLiteral("usage: lavena ") + name +
                          (copy ? QStringLiteral(" FILE\n") : QStringLiteral("\n")));
        return 2;
    }
    QCoreApplication app(argc, argv);
    try {
        const QString appDir = QCoreApplication::applicationDirPath();
        const SiteSettings settings(appDir);
        // Both commands throw before changing anything when they refuse, so only lines of
        // completed work are printed.
        const QStringList done = copy ? copyFileToServer(QString::fromLocal8Bit(argv[2]), settings)
                                      : initServerDatabase(settings, appDir);
        for (const QString& line : done)
            print(stdout, line + QLatin1Char('\n'));
        return 0;
    } catch (const std::exception& e) {
        // A row the server refused may be quoted in its message: no customer's number on the screen.
        print(stderr, QStringLiteral("lavena ") + name + QStringLiteral(": ") +
                          maskedPhones(QString::fromUtf8(e.what())) + QLatin1Char('\n'));
        return 1;
    }
}

// Qt's own warnings (a missing plugin, a font that is not there) belong in the log as well.
void logQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Every message except debug goes into the log.
    if (type != QtDebugMsg)
        Log::line(QStringLiteral("qt: ") + text);
}

QString gateName(const QStringList& arguments) {
    // Used only for the start line of the log. The first argument is trimmed: "in" gives "gate
    // in", and anything else, or none, gives "console only".
    const QString p = arguments.isEmpty() ? QString() : trimBlanks(arguments.first());
    if (p == QLatin1String("in") || p == QLatin1String("out"))
        return QStringLiteral("gate ") + p;
    return QStringLiteral("console only");
}

}  // namespace

// Printed for --help and after an unknown option.
QString usageText() {
    return QStringLiteral(
        "Использование: lavena [in | out]\n"
        "       lavena --init КАТАЛОГ\n"
        "       lavena --backup КАТАЛОГ\n"
        "       lavena --init-db | --copy-db ФАЙЛ\n"
        "       lavena --web-password | --serve\n"
        "       lavena --chain-add ИМЯ \"СТРОКА\" | --chain-list | --chain-remove ИМЯ | --chain-resync ИМЯ\n"
        "       lavena --help | --version\n"
        "\n"
        "Программа въездного и выездного терминалов автомойки.\n"
        "\n"
        "  in             пульт оператора и терминал въезда (открывается после задержки)\n"
        "  out            пульт оператора, терминал выезда и ежедневный отчёт\n"
        "  без параметра  только пульт оператора\n"
        "  --init КАТАЛОГ новая установка: база lavena.db и картинки в КАТАЛОГе,\n"
        "                 lavena.ini со случайными кодами рядом с программой;\n"
        "                 существующие файлы не перезаписываются\n"
        "  --backup КАТАЛОГ проверенная копия базы данных в КАТАЛОГе (остаются 14 новейших)\n"
        "  --init-db      таблицы и примерные тарифы на сервере базы данных ([db] server)\n"
        "  --copy-db ФАЙЛ перенести базу ФАЙЛ со всей историей на сервер базы данных\n"
        "  --web-password пароль страницы владельца (HTTPS, [web] port, по умолчанию 8443)\n"
        "  --serve        страница владельца: отдельный процесс без окна (служба lavena-web)\n"
        "  --chain-add ИМЯ \"СТРОКА\"  головной офис сети моек ([db] — его сервер): копия сайта ИМЯ\n"
        "                 и подписка на его сервер (СТРОКА — подключение libpq к серверу сайта)\n"
        "  --chain-list   сайты сети: связь, последние данные, визиты сегодня\n"
        "  --chain-remove ИМЯ  подписка на сайт удаляется, копия — после подтверждения\n"
        "  --chain-resync ИМЯ  сайт копируется заново (после потери слота)\n"
        "  --help         эта справка\n"
        "  --version      версия программы\n"
        "\n"
        "Настройки: lavena.ini рядом с программой. Отчёты, файлы печати (print/) и журнал\n"
        "lavena.log пишутся в текущий каталог.\n");
}

int runMain(int argc, char** argv) {
    // Whatever umask the session leaves, nothing the program makes is writable by its group or by
    // others: not the pictures a terminal shows, not the folder of the database's daily copies.
    ::umask(::umask(0) | S_IWGRP | S_IWOTH);
    // Only the first argument selects a command; it is trimmed, so " --help" counts too.
    const QString first = argc >= 2 ? trimBlanks(QString::fromLocal8Bit(argv[1])) : QString();
    if (first == QLatin1String("--help")) {
        print(stdout, usageText());
        return 0;
    }
    if (first == QLatin1String("--version")) {
        print(stdout, QStringLiteral("lavena ") + QStringLiteral(LAVENA_VERSION) + QLatin1Char('\n'));
        return 0;
    }
    if (first == QLatin1String("--init"))
        return runInit(argc, argv);
    if (first == QLatin1String("--backup"))
        return runBackup(argc, argv);
    if (first == QLatin1String("--serve"))
        return runServe(argc, argv);
    if (first == QLatin1String("--web-password"))
        return runWebPassword(argc, argv);
    if (first == QLatin1String("--init-db") || first == QLatin1String("--copy-db"))
        return runDbCommand(argc, argv, first == QLatin1String("--copy-db"));
    if (first == QLatin1String("--chain-add") || first == QLatin1String("--chain-list") ||
        first == QLatin1String("--chain-remove") || first == QLatin1String("--chain-resync"))
        return runChainCommand(argc, argv);
    // Any other argument starting with "--" is wrong use. Arguments without dashes go on to the
    // windows.
    if (first.startsWith(QLatin1String("--"))) {
        print(stderr, QStringLiteral("lavena: неизвестный параметр %1\n\n").arg(first) + usageText());
        return 2;
    }

    LavenaApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lavena"));
    QApplication::setApplicationVersion(QStringLiteral(LAVENA_VERSION));
    // Reports, printed forms and the log all land in the current directory: the data folder.
    Log::open(QDir::current().absoluteFilePath(QStringLiteral("lavena.log")));
    qInstallMessageHandler(logQtMessage);
    useRussianFormatsUnlessSet();
    if (installRussianTranslations(app).isEmpty())
        Log::line(QStringLiteral("Qt's Russian translations not found; Qt's own texts stay English"));

    // These locals and the Services record below outlive the Program, which lives in the inner
    // block further down.
    WidgetDialogs dialogs;
    app.setDialogs(&dialogs);
    SystemClock clock;
    CupsPrintQueue printQueue;
    DefaultPrinterOutput printer(clock, printQueue);
    SystemClockSetter clockSetter(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lavena-settime")));

    Services services;
    services.appDir = QCoreApplication::applicationDirPath();
    // The arguments without the program's own name, so "lavena out" gives "out" as the first one.
    services.arguments = app.arguments().mid(1);
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.printer = &printer;
    services.printQueue = &printQueue;
    services.clockSetter = &clockSetter;
    services.shippedPictures = QDir(services.appDir).filePath(QStringLiteral("share"));
    services.timeKeeper = runningTimeKeeper;

    const QString settingsPath = SiteSettings(services.appDir).path();
    Log::line(QStringLiteral("start lavena %1, %2, pid %3, settings %4, data folder %5")
                  .arg(QStringLiteral(LAVENA_VERSION), gateName(services.arguments))
                  .arg(QCoreApplication::applicationPid())
                  .arg(settingsPath, QDir::currentPath()));
    // Another account than the installation's: its settings (and codes) are not this account's to
    // read, and a console with the built-in defaults would only mislead.
    if (const std::optional<QString> why = unreadableSettings(settingsPath)) {
        // Nothing has started yet, so the log is closed here and the program ends with 1.
        Log::line(QStringLiteral("stop: settings not readable: %1: %2").arg(settingsPath, *why));
        dialogs.error(QStringLiteral("Файл настроек %1 не читается: %2.\n\nПульт и терминалы работают от "
                                     "имени пользователя, которому принадлежит установка (на компьютере "
                                     "ворот это lavena): откройте пульт в его сеансе.")
                          .arg(settingsPath, *why));
        Log::close();
        return 1;
    }
    // One mark per gate in the data folder. A mark left behind whose content is not a number still
    // counts, as pid 0.
    RunMark running(QDir::currentPath(), services.gate());
    if (const std::optional<qint64> left = running.set()) {
        Log::line(QStringLiteral("started again after a run that did not stop cleanly (pid %1): a crash, a "
                                 "kill or a power cut")
                      .arg(*left));
        services.startedAfterUncleanStop = true;
    }
    // Made before the Program, so a signal that comes while a start-up box is open is still
    // recorded.
    SignalStop signalStop(app);
    int code = 0;
    {
        // The inner block destroys the Program, its windows, gate and site, before the mark is
        // cleared and the log closed.
        Program program(services);
        QObject::connect(program.console(), &OperatorConsole::closed, &app, &QCoreApplication::quit);
        program.console()->show();
        // If a signal came during construction, the loop is never entered and the exit code stays
        // 0.
        if (!signalStop.stopped())
            code = app.exec();
    }
    // Reached only when the loop returns. A crash or a kill leaves the mark for the next start to
    // find.
    running.clear();
    Log::line(QStringLiteral("stop, exit code %1").arg(code));
    // The handler is removed first, so later Qt messages are not written to a closed log.
    qInstallMessageHandler(nullptr);
    Log::close();
    return code;
}

}  // namespace lavena
