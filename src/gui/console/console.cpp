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
#include "gui/console/cashtab.h"
#include "gui/console/reportstab.h"
#include "gui/console/settingstab.h"
#include "gui/console/worktab.h"
#include "gui/terminal/gateterminal.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/widgets.h"
#include "io/log.h"
#include "site/clocksync.h"
#include "site/reportmailing.h"
#include "site/serverwatch.h"

namespace lavena {

OperatorConsole::OperatorConsole(Site& site, Gate& gate, PeriodCertificate& certificate, PeriodTape& tape,
                                 const Services& services, QWidget* parent)
    : QWidget(parent), site_(site), services_(services), context_{site_, gate, services_} {
    setObjectName(QStringLiteral("aForm1"));
    setFont(tahoma(13));
    resize(1014, 638);
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    setWindowTitle(QStringLiteral(" Управление терминалом  ") + versionText());

    tabs_ = place<QTabWidget>(this, "pgc1", 0, 0, 1014, 638);
    settingsTab_ = new SettingsTab(context_, this);
    workTab_ = new WorkTab(context_, this);
    reportsTab_ = new ReportsTab(context_, certificate, tape, this);
    tabs_->addTab(workTab_, QStringLiteral("Работа"));
    tabs_->addTab(settingsTab_, QStringLiteral("Настройки"));
    tabs_->addTab(reportsTab_, QStringLiteral("Отчеты"));
    cashTab_ = new CashTab(context_, this);
    tabs_->addTab(cashTab_, QStringLiteral("Касса"));
    const QDateTime now = site_.clock().now();
    reportsTab_->setPeriod(now.date(), now.date());
    tabs_->setCurrentIndex(0);

    entryOpenTimer_ = new QTimer(this);
    entryOpenTimer_->setObjectName(QStringLiteral("Timer1"));
    exitOpenTimer_ = new QTimer(this);
    exitOpenTimer_->setObjectName(QStringLiteral("Timer2"));
    // The auto-open timers report their own failures and stay armed (see autoOpen).
    connect(entryOpenTimer_, &QTimer::timeout, this,
            [this]() { autoOpen(entryOpenTimer_, &OperatorConsole::openEntryTerminal); });
    connect(exitOpenTimer_, &QTimer::timeout, this,
            [this]() { autoOpen(exitOpenTimer_, &OperatorConsole::openExitTerminal); });
    connect(&site_.settings(), &SiteSettings::loaded, this, [this]() {
        entryOpenTimer_->setInterval(site_.settings().openDelaySeconds() * 1000);
        exitOpenTimer_->setInterval(site_.settings().openDelaySeconds() * 1000);
    });
    connect(&site_.settings(), &SiteSettings::saved, this, [this]() {
        // The entry terminal's countdown, if still running, starts again only when its length changes.
        const int ms = site_.settings().messageSeconds() * 1000;
        if (entryOpenTimer_->interval() != ms)
            entryOpenTimer_->setInterval(ms);
    });

    // What the views show of the wash's day.
    workTab_->openTerminal = [this](bool exitMode) { exitMode ? openExitTerminal() : openEntryTerminal(); };
    connect(&site_.server(), &ServerWatch::back, this,
            [this]() { runGuarded(dialogs(), [this]() { site_.refreshNow(); }); });
    connect(&site_.clockSync(), &ClockSync::stateChanged, reportsTab_, &ReportsTab::showClockState);

    terminal_ = std::make_unique<GateTerminal>(*this, gate);
    // A customer whose ticket was stored but whose barrier did not open is sent to staff by the
    // terminal of that gate. Said on the next turn of the event loop: an opening that fails at once
    // fails inside the gate's own call, and the terminal then shows the ticket first.
    connect(&site_, &Site::barrierNotOpened, this, [this](const BarrierOpening& opening) {
        const bool exitGate = opening.gate == BarrierGate::Out;
        QTimer::singleShot(0, this, [this, exitGate]() {
            if (terminal_->isVisible() && site_.state().exitMode == exitGate)
                terminal_->showMessage(QStringLiteral("Шлагбаум не открылся. Обратитесь к администратору."));
        });
    });
}

OperatorConsole::~OperatorConsole() {
    site_.viewGone(*this);
}

void OperatorConsole::showWebPage(const QString& text) {
    settingsTab_->showWebPage(text);
}

AppState& OperatorConsole::state() {
    return site_.state();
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

// --- what the site asks of its view ---

void OperatorConsole::showError(const QString& text) {
    dialogs().error(text);
}

void OperatorConsole::showMessage(const QString& text) {
    dialogs().message(text);
}

QString OperatorConsole::showPictures() {
    return settingsTab_->showPictures();
}

void OperatorConsole::openTerminalInTime(bool exitGate) {
    (exitGate ? exitOpenTimer_ : entryOpenTimer_)->start();
}

void OperatorConsole::picturesNamed() {
    // An open terminal shows its picture now that the database has named it.
    runGuarded(dialogs(), [this]() {
        if (terminal_->isVisible()) {
            terminal_->showPicture(readPicture(site_.settings().picture(site_.state().exitMode)));
        }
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
    const SiteSettings& settings = site_.settings();
    terminal_->setMessageTime(settings.messageSeconds() * 1000);
    terminal_->shiftControls(settings.controlsOffset() - settings.oldControlsOffset());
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
    site_.state().exitMode = exitMode;
}

QString OperatorConsole::pictureForThisScreen(bool exitMode) {
    const QString picture = site_.settings().picture(exitMode);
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
        site_.usePicture(exitMode, fitted);  // the settings rows name it from now on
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

// --- what the terminal asks ---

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
    site_.refreshLists();
}

void OperatorConsole::printCertificate() {
    reportsTab_->clickPrintCertificate();
}

void OperatorConsole::sendPreviousDayReport() {
    reportsTab_->clickPreviousDayReport();
}

}  // namespace lavena
