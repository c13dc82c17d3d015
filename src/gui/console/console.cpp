#include "gui/console/console.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QStorageInfo>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <memory>

#include "domain/clock.h"
#include "domain/texts.h"
#include "gate/state.h"
#include "gui/console/reportstab.h"
#include "gui/console/settingstab.h"
#include "gui/console/worktab.h"
#include "gui/terminal/gateterminal.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/widgets.h"
#include "io/customersettings.h"
#include "io/dbserver.h"
#include "io/log.h"
#include "io/mailer.h"
#include "io/printqueue.h"
#include "io/timeprotocol.h"
#include "print/printertexts.h"
#include "store/backup.h"

namespace lavena {

namespace {

// How often a console whose database server was away at start-up tries it again.
constexpr int kServerRetryMs = 5000;

}  // namespace

OperatorConsole::OperatorConsole(AppState& state, const Services& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services), settings_(services.appDir) {
    setObjectName(QStringLiteral("aForm1"));
    setFont(tahoma(13));
    resize(1014, 638);
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    tabs_ = place<QTabWidget>(this, "pgc1", 0, 0, 1014, 638);
    settingsTab_ = new SettingsTab(context_, this);
    workTab_ = new WorkTab(
        context_, [this]() { return settingsTab_->posts(); }, this);
    reportsTab_ = new ReportsTab(
        context_, [this]() { return settingsTab_->logoText(); }, this);
    tabs_->addTab(workTab_, QStringLiteral("Работа"));
    tabs_->addTab(settingsTab_, QStringLiteral("Настройки"));
    tabs_->addTab(reportsTab_, QStringLiteral("Отчеты"));

    workTab_->openTerminal = [this](bool exitMode) { exitMode ? openExitTerminal() : openEntryTerminal(); };
    settingsTab_->mailAccount = [this]() { return reportsTab_->mailAccount(); };
    settingsTab_->messageTimeSaved = [this](int seconds) {
        // The entry terminal's countdown, if still running, starts again only when its length changes.
        if (entryOpenTimer_->interval() != seconds * 1000)
            entryOpenTimer_->setInterval(seconds * 1000);
    };
    reportsTab_->syncClock = [this]() { syncClock(); };

    entryOpenTimer_ = new QTimer(this);
    entryOpenTimer_->setObjectName(QStringLiteral("Timer1"));
    exitOpenTimer_ = new QTimer(this);
    exitOpenTimer_->setObjectName(QStringLiteral("Timer2"));
    backupTimer_ = new QTimer(this);
    backupTimer_->setObjectName(QStringLiteral("Timer_backup"));
    backupTimer_->setInterval(60 * 1000);  // the first a minute after start-up, then every hour
    reportAfterStart_ = new QTimer(this);
    reportAfterStart_->setObjectName(QStringLiteral("Timer_otchet"));
    reportAfterStart_->setInterval(30 * 60 * 1000);
    serverTimer_ = new QTimer(this);
    serverTimer_->setObjectName(QStringLiteral("Timer_server"));
    serverTimer_->setInterval(kServerRetryMs);
    connect(serverTimer_, &QTimer::timeout, this, [this]() { probeServer(); });
    alertTimer_ = new QTimer(this);
    alertTimer_->setObjectName(QStringLiteral("Timer_alerts"));
    alertTimer_->setInterval(30 * 1000);
    connect(alertTimer_, &QTimer::timeout, this,
            [this]() { runGuarded(dialogs(), [this]() { watchForAlerts(); }); });
    store_.setServerWatcher([this](bool answers) { serverAnswerChanged(answers); });

    // The auto-open timers report their own failures and stay armed (see autoOpen).
    connect(entryOpenTimer_, &QTimer::timeout, this,
            [this]() { autoOpen(entryOpenTimer_, &OperatorConsole::openEntryTerminal); });
    connect(exitOpenTimer_, &QTimer::timeout, this,
            [this]() { autoOpen(exitOpenTimer_, &OperatorConsole::openExitTerminal); });
    connect(backupTimer_, &QTimer::timeout, this, [this]() {
        runGuarded(dialogs(), [this]() { backUpDatabase(); });
        forgetOldPhoneNumbers();
    });
    connect(reportAfterStart_, &QTimer::timeout, this,
            [this]() { runGuarded(dialogs(), [this]() { sendReportAfterStart(); }); });
}

OperatorConsole::~OperatorConsole() {
    store_.setServerWatcher({});
    // A copy still being written finishes first: it reads the database through its own connection.
    if (backupWorker_) {
        backupWorker_->wait();
        delete backupWorker_;
    }
    if (serverProbe_) {
        serverProbe_->wait();
        delete serverProbe_;
    }
}

void OperatorConsole::setGate(Gate* gate) {
    workTab_->setGate(gate);
}

void OperatorConsole::setSummaries(PeriodCertificate* certificate, PeriodTape* tape) {
    reportsTab_->setSummaries(certificate, tape);
}

void OperatorConsole::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closed();
}

QString OperatorConsole::versionText() {
    // Four numbers, each one 16-bit half of the two version words; missing ones count 0.
    const QStringList parts = QString::fromLatin1(LAVENA_VERSION).split(QLatin1Char('.'));
    QStringList numbers;
    for (int i = 0; i < 4; ++i) {
        const unsigned value = i < parts.size() ? parts.at(i).toUInt() : 0u;
        numbers.append(QString::number(value & 0xFFFFu));
    }
    return numbers.join(QLatin1Char('.'));
}

// --- start-up ---

void OperatorConsole::startUp() {
    setWindowTitle(QStringLiteral(" Управление терминалом  ") + versionText());
    const QDateTime now = clock().now();
    reportsTab_->setPeriod(now.date(), now.date());

    tabs_->setCurrentIndex(0);
    state_.operatorTariffId = 0;
    state_.selfServiceTariffId = 0;
    state_.controlsOffset = 0;

    reportsTab_->loadMailAccount();
    settingsTab_->loadSettings();
    entryOpenTimer_->setInterval(settingsTab_->openDelaySeconds() * 1000);
    exitOpenTimer_->setInterval(settingsTab_->openDelaySeconds() * 1000);

    // Failures up to here end start-up at once and are shown in the error box.
    state_.appDir = QDir(services_.appDir).absolutePath() + QLatin1Char('/');
    // With a database server in the settings both gate PCs use it and the path is not used. A
    // server that cannot be reached now does not keep the gate closed: the box says why, the
    // terminal opens on time and sends customers to the administrator, and the console connects
    // again every few seconds and at every action until the server answers.
    try {
        openDatabase(store_, settings_, settingsTab_->databasePath());
    } catch (const DbError& e) {
        if (!store_.server())
            throw;
        dialogs().error(QString::fromUtf8(e.what()));
        Log::line(QStringLiteral("database server away at start-up: ") + QString::fromUtf8(e.what()));
        awaitServer();
    }
    if (store_.onNetworkDrive()) {
        workTab_->warnOfNetworkDrive();
        Log::line(QStringLiteral("the database is on a network drive: ") + store_.path());
    }
    if (!serverAwaited_) {
        upgradeDatabase();
        loadFromDatabase();
        // The lists, the free posts and the printer line from the start, also with no gate to open.
        try {
            workTab_->refresh();
        } catch (const DbError& e) {
            Log::line(QStringLiteral("lists not shown at start-up: ") + QString::fromUtf8(e.what()));
        }
    }

    QCoreApplication::processEvents();
    obeyCommandLine();
    reportsTab_->startMailing(reportAfterStart_->isActive());
    if (services_.startedAfterUncleanStop)
        tell(alerts_.restartedAfterUncleanStop(trimBlanks(services_.arguments.value(0)), clock().now()));
    alertTimer_->start();
}

void OperatorConsole::upgradeDatabase() {
    const int found = store_.schemaVersion();
    if (found == 0 || found == Store::kSchemaVersion) {
        return;
    }
    if (found < Store::kSchemaVersion && !store_.server()) {
        // The tables change once and for good: a checked copy of the file as it was comes first, or
        // the upgrade waits for a start that can make one.
        try {
            const Backup copy = backupDatabase(store_.path(), backupFolderOf(store_.path()), clock().now());
            Log::line(QStringLiteral("database copied before its tables are upgraded: ") + copy.file);
        } catch (const std::exception& e) {
            Log::line(QStringLiteral("tables not upgraded, no copy made: ") + QString::fromUtf8(e.what()));
            workTab_->warnOfBackup(QString::fromUtf8(e.what()));
            return;
        }
    }
    // Refused, with the versions named, when the database is newer than the program.
    store_.upgradeSchema();
    Log::line(QStringLiteral("database tables upgraded from version %1 to %2")
                  .arg(found)
                  .arg(Store::kSchemaVersion));
}

void OperatorConsole::loadFromDatabase() {
    // A picture that cannot be shown must not cost the posts count, the tariffs and the clock, or
    // every ticket would be priced 0: it is reported, and start-up goes on. A failure of the database
    // itself ends the block.
    bool notCorrect = false;
    try {
        notCorrect = !settingsTab_->loadFromDatabase();
        syncClock();  // as a click of the clock button
    } catch (const std::exception&) {
        notCorrect = true;
    }
    if (notCorrect)
        dialogs().message(QStringLiteral("Options is not correct"));
}

void OperatorConsole::awaitServer() {
    serverAwaited_ = true;
    serverAnswerChanged(false);
}

void OperatorConsole::serverAnswerChanged(bool answers) {
    workTab_->warnOfServer(!answers);
    const QString address = store_.server() ? store_.server()->address() : QString();
    if (answers) {
        Log::line(QStringLiteral("database server answers again: ") + address);
        if (!serverAwaited_)
            serverTimer_->stop();
    } else {
        Log::line(QStringLiteral("database server does not answer: ") + address);
        if (!serverTimer_->isActive())
            serverTimer_->start();
    }
}

bool OperatorConsole::serverWaitOver() {
    if (serverAwaited_ || !store_.serverAnswers())
        return false;
    serverTimer_->stop();
    return true;
}

void OperatorConsole::probeServer() {
    if (serverProbe_ || !store_.server() || serverWaitOver())
        return;
    const DbServer server = *store_.server();
    auto takes = std::make_shared<bool>(false);
    serverProbe_ = QThread::create([server, takes]() { *takes = Store::serverTakesConnections(server); });
    connect(serverProbe_, &QThread::finished, this, [this, takes]() {
        serverProbe_->deleteLater();
        serverProbe_ = nullptr;
        if (*takes) {
            runGuarded(dialogs(), [this]() {
                if (tryServer())
                    workTab_->refresh();
            });
        }
    });
    serverProbe_->start(QThread::LowPriority);
}

bool OperatorConsole::tryServer() {
    if (serverWaitOver())
        return false;
    try {
        store_.tariffs();  // connects when the server answers
    } catch (const DbError&) {
        return false;  // still away: the next tick tries again
    }
    serverTimer_->stop();
    if (!serverAwaited_)
        return true;
    serverAwaited_ = false;
    upgradeDatabase();
    loadFromDatabase();
    // An open terminal shows its picture now that the database has named it.
    if (terminal_ && terminal_->isVisible())
        runGuarded(dialogs(), [this]() {
            terminal_->showPicture(
                readPicture(state_.exitMode ? state_.exitPicturePath : state_.entryPicturePath));
        });
    return true;
}

void OperatorConsole::obeyCommandLine() {
    backupTimer_->start();
    const QString p = trimBlanks(services_.arguments.value(0));
    if (p == QLatin1String("in")) {
        entryOpenTimer_->start();
    } else if (p == QLatin1String("out")) {
        exitOpenTimer_->start();
        reportAfterStart_->start();
    }
}

// --- opening the terminal ---

void OperatorConsole::openEntryTerminal() {
    openTerminal(false);
}

void OperatorConsole::openExitTerminal() {
    openTerminal(true);
}

void OperatorConsole::openTerminal(bool exitMode) {
    if (!terminal_)
        throw std::logic_error("The terminal window does not exist yet");
    terminal_->setMessageTime(settingsTab_->messageSeconds() * 1000);
    terminal_->shiftControls(state_.controlsOffset - state_.oldControlsOffset);
    terminal_->showMode(exitMode);
    // A picture that cannot be shown ends the opening here; what came before stays done. While the
    // database server that names the pictures has not been reached, the terminal opens without one.
    const QString picture = pictureForThisScreen(exitMode);
    terminal_->openOver(serverAwaited_ && picture.isEmpty() ? QPixmap() : readPicture(picture), exitMode);
    state_.exitMode = exitMode;
}

QString OperatorConsole::pictureForThisScreen(bool exitMode) {
    const QString picture = exitMode ? state_.exitPicturePath : state_.entryPicturePath;
    // Drawn pictures go beside the database file, into the data folder.
    const QString folder =
        store_.path().isEmpty() ? QDir::currentPath() : QFileInfo(store_.path()).absolutePath();
    QString fitted;
    try {
        fitted = defaultPictureForScreen(picture, exitMode, terminal_->workArea().size(),
                                         services_.shippedPictures, folder);
    } catch (const PictureError& e) {
        Log::line(QStringLiteral("default picture not fitted to the screen: ") + QString::fromUtf8(e.what()));
        return picture;
    }
    if (fitted == picture)
        return picture;
    Log::line(QStringLiteral("the default %1 picture fits this screen now: %2")
                  .arg(exitMode ? QStringLiteral("exit") : QStringLiteral("entry"), fitted));
    try {
        settingsTab_->usePicture(exitMode, fitted);  // the settings rows name it from now on
    } catch (const DbError& e) {
        Log::line(QStringLiteral("fitted picture shown but not stored: ") + QString::fromUtf8(e.what()));
    }
    return fitted;
}

void OperatorConsole::autoOpen(QTimer* timer, void (OperatorConsole::*opening)()) {
    // The timer waits while a failure is on screen, then tries again after its interval.
    timer->stop();
    try {
        (this->*opening)();
    } catch (const std::exception& e) {
        dialogs().error(QString::fromUtf8(e.what()));
        timer->start();
    }
}

// --- the timers' work ---

void OperatorConsole::backUpDatabase() {
    backupTimer_->setInterval(60 * 60 * 1000);
    const QString db = store_.path();
    if (backupWorker_ || db.isEmpty() || !QFileInfo::exists(db))
        return;  // one at a time; a database on a server is copied with the server's own tools
    const QString folder = backupFolderOf(db);
    const QDateTime now = clock().now();
    if (hasBackupOn(folder, now.date()))
        return;
    auto outcome = std::make_shared<QString>();
    auto failure = std::make_shared<QString>();
    backupWorker_ = QThread::create([db, folder, now, outcome, failure]() {
        try {
            for (const QString& left : removeUnfinishedCopies(folder, now))
                Log::line(QStringLiteral("unfinished copy removed: ") + left);
            const Backup done = backupDatabase(db, folder, now);
            *outcome = QStringLiteral("backup made: ") + done.file;
            for (const QString& old : done.removed)
                *outcome += QStringLiteral(", removed ") + old;
        } catch (const std::exception& e) {
            *failure = QString::fromUtf8(e.what());
            *outcome = QStringLiteral("backup failed: ") + *failure;
        }
    });
    connect(backupWorker_, &QThread::finished, this, [this, outcome, failure]() {
        Log::line(*outcome);
        workTab_->warnOfBackup(*failure);
        if (!failure->isEmpty())
            tell(alerts_.backupFailed(*failure, clock().now()));
        backupWorker_->deleteLater();
        backupWorker_ = nullptr;
    });
    backupWorker_->start(QThread::LowPriority);
}

void OperatorConsole::showWebPage(const QString& text) {
    settingsTab_->showWebPage(text);
}

void OperatorConsole::watchForAlerts() {
    const QDateTime now = clock().now();
    // No printer at all is how a site without one works (tickets as PDF files), not a fault.
    if (services_.printQueue && printingEnabled()) {
        const PrinterState printer = services_.printQueue->defaultPrinter();
        tell(alerts_.printerSeen(printer.ready() || printer.condition == PrinterCondition::NotFound,
                                 printerStatusText(printer), now));
    }
    if (store_.server())
        tell(alerts_.serverSeen(store_.serverAnswers() && !serverAwaited_, store_.server()->address(), now));
    const QStorageInfo disk(QDir::currentPath());
    if (disk.isValid() && disk.isReady())
        tell(alerts_.diskSeen(QDir::currentPath(), disk.bytesAvailable(), disk.bytesTotal(), now));
}

void OperatorConsole::tell(const std::optional<AlertMail>& alert) {
    if (alert)
        reportsTab_->sendAlert(*alert);
}

void OperatorConsole::forgetOldPhoneNumbers() {
    const int months = readPhoneKeepMonths(settings_);
    const QDate today = clock().now().date();
    if (months <= 0 || forgettingPhones_ || phonesForgottenOn_ == today)
        return;
    forgettingPhones_ = true;
    forgetPhoneBatch(today.addMonths(-months), today, 0);
}

void OperatorConsole::forgetPhoneBatch(const QDate& leftBefore, const QDate& today, qint64 forgottenSoFar) {
    // Small enough that a gate waits for one batch no longer than for an ordinary statement.
    constexpr int kBatch = 2000;
    qint64 forgotten = forgottenSoFar;
    try {
        const qint64 batch = store_.forgetPhonesLeftBefore(leftBefore, kBatch);
        forgotten += batch;
        if (batch == kBatch) {
            QTimer::singleShot(0, this, [this, leftBefore, today, forgotten]() {
                forgetPhoneBatch(leftBefore, today, forgotten);
            });
            return;
        }
        if (forgotten > 0)
            store_.eraseFreedSpace();
        phonesForgottenOn_ = today;
    } catch (const std::exception& e) {
        // Tried again at the timer's next tick; what was forgotten stays forgotten.
        Log::line(QStringLiteral("forgetting old phone numbers failed: ") + QString::fromUtf8(e.what()));
    }
    if (forgotten > 0)
        Log::line(QStringLiteral("phone numbers forgotten in %1 visits that left before %2")
                      .arg(forgotten)
                      .arg(leftBefore.toString(Qt::ISODate)));
    forgettingPhones_ = false;
}

void OperatorConsole::sendReportAfterStart() {
    reportAfterStart_->stop();
    const QDateTime now = clock().now();
    if (now < QDateTime(now.date(), QTime(9, 0)))
        reportsTab_->mailPreviousDayReport();
}

void OperatorConsole::retryOutbox() {
    reportsTab_->retryOutbox();
}

void OperatorConsole::checkDailyReport() {
    reportsTab_->checkDailyReport();
}

bool OperatorConsole::mailing() const {
    return reportsTab_->mailing();
}

void OperatorConsole::syncClock() {
    // A gate without a time server works on its own clock: a failure is told, not an error.
    if (const std::optional<QString> keeper = services_.timeKeeper ? services_.timeKeeper() : std::nullopt) {
        Log::line(QStringLiteral("clock not set: the system keeps its time itself (%1)").arg(*keeper));
        reportsTab_->showClockState(QStringLiteral("Часы ведёт система (%1)").arg(*keeper));
        return;
    }
    try {
        QString host;
        int port = 0;
        parseServer(settings_.read_setting(QStringLiteral("time"), QStringLiteral("server")),
                    QString::fromLatin1(kDefaultTimeServer), kTimeProtocolPort, &host, &port);
        const QDateTime utc =
            services_.fetchTime ? services_.fetchTime(host, port) : fetchServerTime(host, port);
        const QString from = host + QLatin1Char(':') + QString::number(port);
        if (!services_.clockSetter) {
            Log::line(QStringLiteral("clock not set: no clock setter"));
            return;
        }
        const ClockSetting setting = services_.clockSetter->setUtc(utc);
        const QString served = utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (setting == ClockSetting::Set) {
            Log::line(QStringLiteral("clock set from ") + from + QStringLiteral(" to ") +
                      utc.toLocalTime().toString(Qt::ISODate));
            reportsTab_->showClockState(QStringLiteral("Часы установлены по %1: %2").arg(host, served));
            return;
        }
        Log::line(QStringLiteral("clock not set: ") + services_.clockSetter->lastRefusal() +
                  QStringLiteral(", server ") + from);
        reportsTab_->showClockState(
            setting == ClockSetting::TooFar
                ? QStringLiteral("Часы не установлены: время сервера %1 (%2) отличается от часов компьютера "
                                 "больше чем на сутки")
                      .arg(host, served)
                : QStringLiteral("Часы не установлены: система не разрешает программе менять время"));
    } catch (const std::exception& e) {
        Log::line(QStringLiteral("clock not set: ") + QString::fromUtf8(e.what()));
        reportsTab_->showClockState(QStringLiteral("Часы не установлены: сервер времени не ответил"));
    }
}

// --- what the terminal and the gate ask ---

QString OperatorConsole::closeCode() const {
    return settingsTab_->closeCode();
}

QString OperatorConsole::certificateCode() const {
    return settingsTab_->certificateCode();
}

QString OperatorConsole::reportCode() const {
    return settingsTab_->reportCode();
}

void OperatorConsole::refreshLists() {
    // A server that was away at start-up and answers now gives the posts and tariffs first: no
    // customer is served with none.
    if (serverAwaited_)
        tryServer();
    listsRefreshDue_ = false;  // this refresh serves one that a ticket asked for
    workTab_->refresh();
}

void OperatorConsole::printCertificate() {
    reportsTab_->clickPrintCertificate();
}

void OperatorConsole::sendPreviousDayReport() {
    reportsTab_->clickPreviousDayReport();
}

LoyaltyRule OperatorConsole::loyalty() const {
    return readLoyaltyRule(context_.settings);
}

int OperatorConsole::freeMinutes() const {
    return settingsTab_->freeMinutes();
}

QString OperatorConsole::freeMinutesText() const {
    return settingsTab_->freeMinutesText();
}

QString OperatorConsole::logoText() const {
    return settingsTab_->logoText();
}

bool OperatorConsole::printingEnabled() const {
    return settingsTab_->printingEnabled();
}

bool OperatorConsole::operatorPostBusy() const {
    return workTab_->operatorPostBusy();
}

void OperatorConsole::markOperatorPostBusy() {
    workTab_->markOperatorPostBusy();
}

void OperatorConsole::visitsChanged() {
    // The lists follow once the ticket is out: the customer does not wait while the console redraws.
    // Tickets in quick succession share one refresh.
    if (listsRefreshDue_)
        return;
    listsRefreshDue_ = true;
    QMetaObject::invokeMethod(this, &OperatorConsole::refreshListsAfterTicket, Qt::QueuedConnection);
}

void OperatorConsole::refreshListsAfterTicket() {
    if (!listsRefreshDue_)
        return;
    listsRefreshDue_ = false;
    // The visit is stored: a failing refresh of the lists must not cost the ticket, nor put an error
    // box before the customer when the database has just gone away.
    try {
        workTab_->refresh();
    } catch (const DbError& e) {
        Log::line(QStringLiteral("lists not refreshed after a ticket: ") + QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        dialogs().error(QString::fromUtf8(e.what()));
    }
}

void OperatorConsole::ticketNotPrinted(const QString& ticket, const QString& why) {
    workTab_->ticketNotPrinted(ticket, why);
}

}  // namespace lavena
