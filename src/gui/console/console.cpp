#include "gui/console/console.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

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
#include "io/log.h"
#include "site/alertwatch.h"
#include "site/clocksync.h"
#include "site/dailycopies.h"
#include "site/now.h"
#include "site/reportmailing.h"
#include "site/serverwatch.h"
#include "site/startup.h"

namespace lavena {

OperatorConsole::OperatorConsole(AppState& state, const Services& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services), site_(state, services_, this) {
    setObjectName(QStringLiteral("aForm1"));
    setFont(tahoma(13));
    resize(1014, 638);
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    tabs_ = place<QTabWidget>(this, "pgc1", 0, 0, 1014, 638);
    settingsTab_ = new SettingsTab(context_, this);
    workTab_ = new WorkTab(context_, this);
    reportsTab_ = new ReportsTab(context_, this);
    tabs_->addTab(workTab_, QStringLiteral("Работа"));
    tabs_->addTab(settingsTab_, QStringLiteral("Настройки"));
    tabs_->addTab(reportsTab_, QStringLiteral("Отчеты"));

    entryOpenTimer_ = new QTimer(this);
    entryOpenTimer_->setObjectName(QStringLiteral("Timer1"));
    exitOpenTimer_ = new QTimer(this);
    exitOpenTimer_->setObjectName(QStringLiteral("Timer2"));
    // The auto-open timers report their own failures and stay armed (see autoOpen).
    connect(entryOpenTimer_, &QTimer::timeout, this,
            [this]() { autoOpen(entryOpenTimer_, &OperatorConsole::openEntryTerminal); });
    connect(exitOpenTimer_, &QTimer::timeout, this,
            [this]() { autoOpen(exitOpenTimer_, &OperatorConsole::openExitTerminal); });

    // What the views show of the wash's day.
    workTab_->openTerminal = [this](bool exitMode) { exitMode ? openExitTerminal() : openEntryTerminal(); };
    connect(&site_.settings(), &SiteSettings::saved, this, [this]() {
        // The entry terminal's countdown, if still running, starts again only when its length changes.
        const int ms = site_.settings().messageSeconds() * 1000;
        if (entryOpenTimer_->interval() != ms)
            entryOpenTimer_->setInterval(ms);
    });
    connect(&site_.server(), &ServerWatch::answerChanged, workTab_,
            [this](bool answers) { workTab_->warnOfServer(!answers); });
    connect(&site_.server(), &ServerWatch::reached, this, [this]() { serverReached(); });
    connect(&site_.server(), &ServerWatch::back, this,
            [this]() { runGuarded(dialogs(), [this]() { workTab_->refresh(); }); });
    connect(&site_.copies(), &DailyCopies::finished, workTab_,
            [this](const QString& failure) { workTab_->warnOfBackup(failure); });
    connect(&site_.clockSync(), &ClockSync::stateChanged, reportsTab_, &ReportsTab::showClockState);
}

OperatorConsole::~OperatorConsole() = default;

void OperatorConsole::setGate(Gate* gate) {
    workTab_->setGate(gate);
}

void OperatorConsole::setSummaries(PeriodCertificate* certificate, PeriodTape* tape) {
    reportsTab_->setSummaries(certificate, tape);
}

void OperatorConsole::showWebPage(const QString& text) {
    settingsTab_->showWebPage(text);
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

    const QString gate = site_.environment().gate();
    // Whether the database was opened, or its server is awaited: then the steps that read it wait.
    const auto answers = [this]() { return !site_.server().awaited(); };
    StartUp steps;
    steps.add(QStringLiteral("settings"), [this]() {
        const QStringList problems = site_.loadSettings();
        entryOpenTimer_->setInterval(site_.settings().openDelaySeconds() * 1000);
        exitOpenTimer_->setInterval(site_.settings().openDelaySeconds() * 1000);
        if (!problems.isEmpty())
            throw std::runtime_error(problems.join(QStringLiteral("; ")).toStdString());
    });
    steps.add(QStringLiteral("database"), [this]() {
        QString why;
        try {
            if (site_.openDatabase(&why))
                dialogs().error(why);  // the server is awaited: the gate opens all the same
        } catch (const std::exception& e) {
            // The engine's own message in the error box; what needs the database waits.
            dialogs().error(QString::fromUtf8(e.what()));
            throw;
        }
        if (site_.store().onNetworkDrive())
            workTab_->warnOfNetworkDrive();
    });
    steps.add(QStringLiteral("tables"),
              [this, answers]() {
                  if (!answers())
                      return;
                  try {
                      workTab_->warnOfBackup(site_.upgradeDatabase());
                  } catch (const DbError& e) {
                      // A database newer than the program is refused, not changed: no ticket is taken.
                      dialogs().error(QString::fromUtf8(e.what()));
                      throw;
                  }
              },
              {QStringLiteral("database")});
    steps.add(QStringLiteral("pictures"),
              [this, answers]() {
                  if (answers())
                      loadPictures();
              },
              {QStringLiteral("database")});
    steps.add(QStringLiteral("tariffs"),
              [this, answers]() {
                  if (answers())
                      loadTariffs();
              },
              {QStringLiteral("database")});
    steps.add(QStringLiteral("lists"),
              [this, answers]() {
                  // The lists, the free posts and the printer line from the start, also with no gate to
                  // open. A visit whose price cannot be read shows in the lists without a cash total.
                  if (answers())
                      workTab_->refreshShowingProblems();
              },
              {QStringLiteral("database")});
    steps.add(QStringLiteral("clock"), [this]() { site_.clockSync().sync(); });
    // The gate opens whenever its database answers or is awaited: tickets need nothing else.
    const QStringList database = {QStringLiteral("database"), QStringLiteral("tables")};
    steps.add(
        QStringLiteral("terminal timer"),
        [this, gate]() {
            if (gate == QLatin1String("in"))
                entryOpenTimer_->start();
            else if (gate == QLatin1String("out"))
                exitOpenTimer_->start();
        },
        database);
    steps.add(
        QStringLiteral("daily report"),
        [this, gate]() {
            if (gate == QLatin1String("out"))
                site_.mailing().armDailyReport();
        },
        database);
    steps.add(
        QStringLiteral("daily copy"), [this]() { site_.startHousekeeping(); }, database);
    steps.add(QStringLiteral("outbox"), [this]() { site_.mailing().startOutbox(); });
    steps.add(QStringLiteral("alerts"), [this, gate]() {
        if (site_.environment().startedAfterUncleanStop)
            site_.alerts().restartedAfterUncleanStop(gate);
        site_.alerts().start();
    });

    QStringList failures;
    steps.run([&failures](const StartUp::Outcome& step) { failures << step.failure; });
    workTab_->warnOfStartUp(failures + settingsNotes_);
    if (optionsNotCorrect_)
        dialogs().message(QStringLiteral("Options is not correct"));
}

void OperatorConsole::loadPictures() {
    site_.loadPicturePaths();
    const QString problem = settingsTab_->showPictures();
    if (!problem.isEmpty()) {
        optionsNotCorrect_ = true;
        throw PictureError(problem.toStdString());
    }
}

void OperatorConsole::loadTariffs() {
    // Whatever the pictures did: a picture that cannot be shown must not cost the posts count and
    // the tariffs, or every ticket would be priced 0.
    try {
        site_.loadPosts();
        site_.settings().loadTariffNames();
        settingsTab_->showTariffs(site_.loadTariffs(true, &settingsNotes_));
    } catch (const std::exception&) {
        optionsNotCorrect_ = true;
        throw;
    }
}

void OperatorConsole::serverReached() {
    optionsNotCorrect_ = false;
    settingsNotes_.clear();
    QStringList failures;
    try {
        workTab_->warnOfBackup(site_.upgradeDatabase());
    } catch (const DbError& e) {
        failures << QString::fromUtf8(e.what());
        dialogs().error(failures.last());
    }
    for (void (OperatorConsole::*step)() : {&OperatorConsole::loadPictures, &OperatorConsole::loadTariffs}) {
        try {
            (this->*step)();
        } catch (const std::exception& e) {
            failures << QString::fromUtf8(e.what());
            Log::line(QStringLiteral("settings from the database not read: ") + failures.last());
        }
    }
    runGuarded(dialogs(), [this, &failures]() {
        workTab_->warnOfStartUp(failures + settingsNotes_);
        if (optionsNotCorrect_)
            dialogs().message(QStringLiteral("Options is not correct"));
        // An open terminal shows its picture now that the database has named it.
        if (terminal_ && terminal_->isVisible())
            terminal_->showPicture(
                readPicture(state_.exitMode ? state_.exitPicturePath : state_.entryPicturePath));
    });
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
    terminal_->setMessageTime(site_.settings().messageSeconds() * 1000);
    terminal_->shiftControls(state_.controlsOffset - state_.oldControlsOffset);
    terminal_->showMode(exitMode);
    // A picture that cannot be read does not keep customers at a closed gate: the terminal opens on
    // a plain background, the red line and the log name the file, and the next opening tries again.
    // While the database server that names the pictures has not been reached, there is none yet.
    const QString path = pictureForThisScreen(exitMode);
    QPixmap picture;
    QString pictureProblem;
    if (!path.isEmpty() || !site_.server().awaited()) {
        try {
            picture = readPicture(path);
        } catch (const PictureError& e) {
            pictureProblem = QString::fromUtf8(e.what());
            Log::line(QStringLiteral("terminal opened without its picture: ") + pictureProblem);
        }
    }
    workTab_->warnOfPicture(pictureProblem);
    terminal_->openOver(picture, exitMode);
    state_.exitMode = exitMode;
}

QString OperatorConsole::pictureForThisScreen(bool exitMode) {
    const QString picture = exitMode ? state_.exitPicturePath : state_.entryPicturePath;
    // Drawn pictures go beside the database file, into the data folder.
    const QString db = site_.store().path();
    const QString folder = db.isEmpty() ? QDir::currentPath() : QFileInfo(db).absolutePath();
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

// --- what the terminal and the gate ask ---

QString OperatorConsole::closeCode() const {
    return site_.settings().closeCode();
}

QString OperatorConsole::certificateCode() const {
    return site_.settings().certificateCode();
}

QString OperatorConsole::reportCode() const {
    return site_.settings().reportCode();
}

void OperatorConsole::refreshLists() {
    // A server that was away at start-up and answers now gives the posts and tariffs first: no
    // customer is served with none.
    if (site_.server().awaited())
        site_.server().tryNow();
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
    return site_.settings().loyalty();
}

int OperatorConsole::freeMinutes() const {
    return site_.settings().freeMinutes();
}

QString OperatorConsole::freeMinutesText() const {
    return site_.settings().freeMinutesText();
}

QString OperatorConsole::logoText() const {
    return site_.settings().logoText();
}

bool OperatorConsole::printingEnabled() const {
    return site_.settings().printingEnabled();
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
