#include "site/site.h"

#include <QDir>
#include <QTimer>
#include <algorithm>

#include "domain/clock.h"
#include "domain/texts.h"
#include "gate/state.h"
#include "io/background.h"
#include "io/log.h"
#include "print/printer.h"
#include "site/alertwatch.h"
#include "site/barrierstate.h"
#include "site/clocksync.h"
#include "site/dailycopies.h"
#include "site/dbserver.h"
#include "site/now.h"
#include "site/phoneretention.h"
#include "site/reportmailing.h"
#include "site/serverwatch.h"
#include "site/siteview.h"
#include "site/startup.h"

namespace lavena {

namespace {

// What became of one erasing of freed space.
struct Erased {
    bool whole = false;
    QString failure;
};

}  // namespace

QString SiteEnvironment::gate() const {
    const QString p = trimBlanks(arguments.value(0));
    return p == QLatin1String("in") || p == QLatin1String("out") ? p : QString();
}

Site::Site(AppState& state, const SiteEnvironment& environment, QObject* parent)
    : QObject(parent), state_(state), environment_(environment), settings_(environment.appDir) {
    const Clock& clock = *environment.clock;
    now_ = new NowService(store_, settings_, clock, this);
    copies_ = new DailyCopies(store_, clock, this);
    phones_ = new PhoneRetention(store_, settings_, clock,
                                 environment.printer ? environment.printer->keptFolder() : QString(), this);
    server_ = new ServerWatch(store_, this);
    clockSync_ = new ClockSync(settings_, environment_, this);
    mailing_ = new ReportMailing(store_, settings_, clock, QString(), this);
    alerts_ = new AlertWatch(settings_, store_, *server_, environment.printQueue, *mailing_, clock,
                             environment.alertLimits, this);
    cashDesk_ = new CashDesk(store_, clock, settings_, environment.printer, this);
    connect(cashDesk_, &CashDesk::shiftClosed, this, [this](const ShiftClosing& c) {
        alerts_->shiftClosed(c.report.shift.id, c.report.shift.cashier,
                             c.report.shift.cashExpected.value_or(Money()),
                             c.report.shift.cashCounted.value_or(Money()));
    });
    barriers_ = new Barriers(store_, clock, this);
    // A payment recorded at the desk lets its car out.
    connect(cashDesk_, &CashDesk::paid, this, [this](const Payment& p) {
        barriers_->openFor(BarrierGate::Out, OpeningCause::Payment, p.visitId);
    });
    connect(barriers_, &Barriers::changed, this, &Site::barriersChanged);
    // A ticket's opening or a car's passage changes nothing the file says: only a board's state is
    // written at once, the rest of the time the timer's heartbeat.
    connect(barriers_, &Barriers::changed, this, [this] {
        QString seen;
        for (BarrierGate gate : {BarrierGate::In, BarrierGate::Out})
            if (const GateBarrier* b = barriers_->barrier(gate))
                seen += barrierGateName(gate) + (b->answering() ? QStringLiteral("+") : QStringLiteral("-")) +
                        b->trouble();
        if (seen == barrierStateSeen_)
            return;
        barrierStateSeen_ = seen;
        keepBarrierState();
    });
    barrierState_ = new QTimer(this);
    barrierState_->setObjectName(QStringLiteral("Timer_barriers"));
    barrierState_->setInterval(20 * 1000);
    connect(barrierState_, &QTimer::timeout, this, &Site::keepBarrierState);
    connect(barriers_, &Barriers::problem, this, [this](const QString& text) {
        Log::line(text);
        emit barriersChanged();
    });
    connect(barriers_, &Barriers::openingFailed, this, [this](const BarrierOpening& o) {
        if (o.cause != OpeningCause::Staff && o.cause != OpeningCause::Emergency)
            emit barrierNotOpened(o);
    });
    connect(barriers_, &Barriers::passed, this, [this](const Passage& p) {
        if (!p.withoutTicket())
            return;
        if (withoutTicketDay_ != p.passedAt.date()) {
            withoutTicketDay_ = p.passedAt.date();
            withoutTicketToday_ = 0;
        }
        ++withoutTicketToday_;
        lastWithoutTicket_ = p;
        alerts_->carWithoutTicket(barrierGateName(p.gate), p.passedAt);
    });
    connect(barriers_, &Barriers::emergencyOpened, this, [this](const BarrierOpening& o) {
        alerts_->emergencyOpened(barrierGateName(o.gate), o.openedAt);
    });
    // Barrier settings typed on the console come into force when they are saved.
    connect(&settings_, &SiteSettings::saved, this, [this] {
        configureBarriers();
        emit barriersChanged();
    });
    housekeeping_ = new QTimer(this);
    housekeeping_->setObjectName(QStringLiteral("Timer_backup"));
    housekeeping_->setInterval(60 * 1000);  // the first a minute after start-up, then every hour
    connect(housekeeping_, &QTimer::timeout, this, &Site::keepHouse);
    erasing_ = new QTimer(this);
    erasing_->setObjectName(QStringLiteral("Timer_erase"));
    erasing_->setSingleShot(true);
    erasing_->setInterval(30 * 1000);
    connect(erasing_, &QTimer::timeout, this, &Site::eraseFreedSpace);
    connect(phones_, &PhoneRetention::freedSpaceLeft, this, &Site::eraseFreedSpace);
    connect(copies_, &DailyCopies::finished, this, [this](const QString& failure) {
        if (!failure.isEmpty())
            alerts_->backupFailed(failure);
        emit backupChanged(failure);
    });
    connect(server_, &ServerWatch::reached, this, &Site::serverReached);
}

Site::~Site() {
    // The services that work in the background finish first: they read the database closed below.
    erasingWork_.waitForFinished();
    delete alerts_;
    delete mailing_;
    delete phones_;
    delete copies_;
    delete server_;
}

QStringList Site::loadSettings() {
    const QStringList problems = settings_.load();
    for (const QString& p : problems)
        Log::line(QStringLiteral("settings: ") + p);
    return problems;
}

std::optional<QString> Site::unusableDatabasePath(const QString& path) {
    // The engine would make a file of that name in the data folder, or say only "Options is not
    // correct". Control characters are shown as "?"; a byte that was no UTF-8 shows as itself.
    QString shown = path;
    bool text = true;
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c.isNull()) {
            c = QLatin1Char('?');
            text = false;
        } else if (c == QChar::ReplacementCharacter) {
            text = false;
        }
    }
    if (text)
        return std::nullopt;
    return QStringLiteral(
               "Файл базы данных в lavena.ini ([db] path) записан знаками, которые не являются "
               "текстом: «%1». Укажите путь заново на вкладке «Настройки» или в файле")
        .arg(shown);
}

bool Site::openDatabase(QString* why) {
    // With a database server in the settings both gate PCs use it and the path is not used. A
    // server that cannot be reached now does not keep the gate closed: the terminal opens on time
    // and sends customers to the administrator, and the server is tried again every few seconds
    // and at every action until it answers.
    try {
        if (const std::optional<DbServer> server = settings_.databaseServer()) {
            store_.open(*server);
        } else {
            const QString path = settings_.databasePath();
            if (const std::optional<QString> unusable = unusableDatabasePath(path))
                throw DbError(unusable->toStdString());
            store_.open(path);
        }
    } catch (const DbError& e) {
        if (!store_.server())
            throw;
        *why = QString::fromUtf8(e.what());
        Log::line(QStringLiteral("database server away at start-up: ") + *why);
        server_->awaitAtStartUp();
        return true;
    }
    if (store_.onNetworkDrive())
        Log::line(QStringLiteral("the database is on a network drive: ") + store_.path());
    return false;
}

QString Site::upgradeDatabase() {
    return upgradeTables(store_, clock().now());
}

void Site::loadPicturePaths() {
    settings_.setPicture(false, store_.latestEntryPicture());
    settings_.setPicture(true, store_.latestExitPicture());
}

void Site::loadPosts() {
    const std::optional<qint64> posts = store_.latestPostsCount();
    settings_.setPosts(posts ? SiteSettings::fieldNumber(QString::number(*posts)) : 0);
}

QVector<Tariff> Site::loadTariffs(bool resolveCurrent, QStringList* problems) {
    const QVector<Tariff> list = store_.tariffs();
    if (!resolveCurrent)
        return list;
    std::int32_t operatorId = 0;
    std::int32_t selfServiceId = 0;
    // Names compare as written, line breaks and control characters as blanks on both sides: the
    // settings file holds a name's line breaks as blanks. Ids are 32-bit: a larger key keeps its
    // low half.
    const QString operatorName = controlsAsBlanks(settings_.operatorTariffName());
    const QString selfServiceName = controlsAsBlanks(settings_.selfServiceTariffName());
    for (const Tariff& t : list) {
        const QString name = controlsAsBlanks(t.description);
        if (name == operatorName)
            operatorId = static_cast<std::int32_t>(t.id);
        if (name == selfServiceName)
            selfServiceId = static_cast<std::int32_t>(t.id);
    }
    // A name in lavena.ini that no tariff has (a tariff renamed and not saved, a file edited or
    // read in another code page) keeps the tariff of the last save by its id.
    const auto keepSaved = [&](std::int32_t& id, const QString& name, std::optional<qint64> saved,
                               const QString& which, void (SiteSettings::*rename)(const QString&)) {
        if (id != 0 || name.isEmpty())
            return;
        const auto found = std::find_if(list.begin(), list.end(),
                                        [&saved](const Tariff& t) { return saved && t.id == *saved; });
        QString problem;
        if (found == list.end()) {
            problem = QStringLiteral(
                          "%1 «%2» не найден среди тарифов, цена не задана: выберите тариф "
                          "кнопкой «Задать»")
                          .arg(which, name);
        } else {
            id = static_cast<std::int32_t>(found->id);
            problem = QStringLiteral(
                          "%1 «%2» из lavena.ini не найден среди тарифов; действует тариф "
                          "№%3 «%4» последних сохранённых настроек")
                          .arg(which, name)
                          .arg(found->id)
                          .arg(found->description);
            (settings_.*rename)(found->description);
        }
        Log::line(QStringLiteral("tariffs: ") + problem);
        if (problems)
            *problems << problem;
    };
    keepSaved(selfServiceId, selfServiceName, store_.latestSelfServiceTariffId(),
              QStringLiteral("Тариф самообслуживания"), &SiteSettings::setSelfServiceTariffName);
    keepSaved(operatorId, operatorName, store_.latestOperatorTariffId(),
              QStringLiteral("Тариф поста оператора"), &SiteSettings::setOperatorTariffName);
    settings_.setOperatorTariffId(operatorId);
    settings_.setSelfServiceTariffId(selfServiceId);
    return list;
}

void Site::eraseFreedSpace() {
    erasing_->stop();
    if (erasingWork_.isRunning()) {
        eraseAgain_ = true;  // numbers forgotten after that checkpoint began
        return;
    }
    if (!store_.isOpen())
        return;
    eraseAgain_ = false;
    // On a connection of its own: the checkpoint waits a few seconds for a reader that holds the
    // pages, and the customer's terminal shares the interface thread.
    erasingWork_ = QFuture<void>(runInBackground(
        this,
        [where = addressOf(store_)]() {
            Erased out;
            try {
                Store store;
                openAt(store, where);
                out.whole = store.eraseFreedSpace();
            } catch (const std::exception& e) {
                out.failure = QString::fromUtf8(e.what());
            }
            return out;
        },
        [this](const Erased& out) {
            if (!out.failure.isEmpty())
                Log::line(QStringLiteral("freed space not erased: ") + out.failure);
            if (!out.whole || eraseAgain_) {
                if (!out.whole && !retryingErase_)
                    Log::line(
                        QStringLiteral("freed space not erased yet: another connection reads it; "
                                       "tried again every 30 seconds"));
                retryingErase_ = retryingErase_ || !out.whole;
                if (eraseAgain_)
                    eraseFreedSpace();
                else
                    erasing_->start();
                return;
            }
            if (retryingErase_)
                Log::line(QStringLiteral("freed space erased: the forgotten numbers are gone from the disk"));
            retryingErase_ = false;
        }));
}

bool Site::freedSpaceLeft() const {
    return retryingErase_ || erasingWork_.isRunning() || erasing_->isActive();
}

// --- start-up ---

void Site::startUp(SiteView& view) {
    view_ = &view;

    const QString gate = environment_.gate();
    // Whether the database was opened, or its server is awaited: then the steps that read it wait.
    const auto answers = [this]() { return !server_->awaited(); };
    StartUp steps;
    steps.add(QStringLiteral("settings"), [this]() {
        const QStringList problems = loadSettings();
        if (!problems.isEmpty())
            throw std::runtime_error(problems.join(QStringLiteral("; ")).toStdString());
    });
    // Whatever else the settings lack: the red line says what the barriers' own could not use.
    steps.add(QStringLiteral("barriers"), [this]() { configureBarriers(); });
    steps.add(QStringLiteral("database"), [this]() {
        QString why;
        try {
            if (openDatabase(&why))
                view_->showError(why);  // the server is awaited: the gate opens all the same
        } catch (const std::exception& e) {
            // The engine's own message in the error box; what needs the database waits.
            view_->showError(QString::fromUtf8(e.what()));
            throw;
        }
        if (store_.onNetworkDrive())
            emit onNetworkDrive();
    });
    steps.add(QStringLiteral("tables"),
              [this, answers]() {
                  if (!answers())
                      return;
                  try {
                      emit backupChanged(upgradeDatabase());
                  } catch (const DbError& e) {
                      // A database newer than the program is refused, not changed: no ticket is taken.
                      view_->showError(QString::fromUtf8(e.what()));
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
                      loadAllTariffs();
              },
              {QStringLiteral("database")});
    steps.add(QStringLiteral("lists"),
              [this, answers]() {
                  // The lists, the free posts and the printer line from the start, also with no gate to
                  // open. A visit whose price cannot be read shows in the lists without a cash total.
                  if (answers())
                      refreshNow(true);
              },
              {QStringLiteral("database")});
    steps.add(QStringLiteral("clock"), [this]() { clockSync_->sync(); });
    // The gate opens whenever its database answers or is awaited: tickets need nothing else.
    const QStringList database = {QStringLiteral("database"), QStringLiteral("tables")};
    steps.add(
        QStringLiteral("terminal timer"),
        [this, gate]() {
            if (gate == QLatin1String("in"))
                view_->openTerminalInTime(false);
            else if (gate == QLatin1String("out"))
                view_->openTerminalInTime(true);
        },
        database);
    steps.add(
        QStringLiteral("daily report"),
        [this, gate]() {
            if (gate == QLatin1String("out"))
                mailing_->armDailyReport();
        },
        database);
    steps.add(
        QStringLiteral("daily copy"), [this]() { startHousekeeping(); }, database);
    steps.add(QStringLiteral("outbox"), [this]() { mailing_->startOutbox(); });
    steps.add(QStringLiteral("alerts"), [this, gate]() {
        if (environment_.startedAfterUncleanStop)
            alerts_->restartedAfterUncleanStop(gate);
        alerts_->start();
    });

    QStringList failures;
    steps.run([&failures](const StartUp::Outcome& step) { failures << step.failure; });
    emit startUpProblems(failures + settingsNotes_);
    if (optionsNotCorrect_)
        view_->showMessage(QStringLiteral("Options is not correct"));
}

QStringList Site::configureBarriers() {
    QStringList problems;
    const BarrierSettings in = settings_.barrier(BarrierGate::In, &problems);
    const BarrierSettings out = settings_.barrier(BarrierGate::Out, &problems);
    for (const QString& p : problems)
        Log::line(QStringLiteral("barrier settings: ") + p +
                  QStringLiteral("; the gate runs without its barrier"));
    barrierSettingsNotes_ = problems;
    barriers_->configure(in, out);
    return problems;
}

QStringList Site::barrierLines() const {
    QStringList lines;
    for (const QString& p : barrierSettingsNotes_)
        lines << QStringLiteral("Шлагбаум не работает, настройка: ") + p;
    lines << barriers_->troubles();
    if (barriers_->any()) {
        try {
            if (const qsizetype failed = barriers_->failedOpenings().size(); failed > 0)
                lines << QStringLiteral(
                             "Шлагбаум не открылся: %1 раз(а) — повторите открытие на вкладке «Касса»")
                             .arg(failed);
        } catch (const std::exception&) {
            // The database away is said by its own line.
        }
    }
    if (withoutTicketToday_ > 0 && withoutTicketDay_ == clock().now().date())
        lines << QStringLiteral("Проезд без талона сегодня: %1 (последний: %2, %3)")
                     .arg(withoutTicketToday_)
                     .arg(barrierGateText(lastWithoutTicket_.gate),
                          lastWithoutTicket_.passedAt.time().toString(QStringLiteral("HH:mm:ss")));
    return lines;
}

void Site::keepBarrierState() {
    // A wash without barriers writes nothing; one whose barriers went says so once.
    if (!barriers_->any() && !barrierStateKept_) {
        barrierState_->stop();
        return;
    }
    QVector<BarrierBoardState> states;
    for (BarrierGate gate : {BarrierGate::In, BarrierGate::Out}) {
        if (const GateBarrier* b = barriers_->barrier(gate))
            states.append({gate, b->answering(), b->trouble(), clock().now()});
    }
    writeBarrierState(settings_.folder(), states);
    barrierStateKept_ = !states.isEmpty();
    if (barrierStateKept_ && !barrierState_->isActive())
        barrierState_->start();
}

BarrierReadiness Site::barrierReadiness(bool exitGate) const {
    return barriers_->readiness(exitGate ? BarrierGate::Out : BarrierGate::In);
}

void Site::openBarrier(bool exitGate, OpeningCause cause, qint64 visitId) {
    barriers_->openFor(exitGate ? BarrierGate::Out : BarrierGate::In, cause, visitId);
}

void Site::loadPictures() {
    loadPicturePaths();
    const QString problem = view_ ? view_->showPictures() : QString();
    if (!problem.isEmpty()) {
        optionsNotCorrect_ = true;
        throw std::runtime_error(problem.toStdString());
    }
}

void Site::loadAllTariffs() {
    // Whatever the pictures did: a picture that cannot be shown must not cost the posts count and
    // the tariffs, or every ticket would be priced 0.
    try {
        loadPosts();
        settings_.loadTariffNames();
        emit tariffsLoaded(loadTariffs(true, &settingsNotes_));
    } catch (const std::exception&) {
        optionsNotCorrect_ = true;
        throw;
    }
}

void Site::serverReached() {
    optionsNotCorrect_ = false;
    settingsNotes_.clear();
    QStringList failures;
    try {
        emit backupChanged(upgradeDatabase());
    } catch (const DbError& e) {
        failures << QString::fromUtf8(e.what());
        if (view_)
            view_->showError(failures.last());
    }
    for (void (Site::*step)() : {&Site::loadPictures, &Site::loadAllTariffs}) {
        try {
            (this->*step)();
        } catch (const std::exception& e) {
            failures << QString::fromUtf8(e.what());
            Log::line(QStringLiteral("settings from the database not read: ") + failures.last());
        }
    }
    emit startUpProblems(failures + settingsNotes_);
    if (!view_)
        return;
    if (optionsNotCorrect_)
        view_->showMessage(QStringLiteral("Options is not correct"));
    view_->picturesNamed();
}

// --- today ---

const NowFigures& Site::refreshNow(bool namingTheVisit) {
    const NowFigures* figures = nullptr;
    try {
        figures = &now_->refresh(listsView_);
    } catch (...) {
        emit listsRefreshed();
        throw;
    }
    emit listsRefreshed();
    state_.postsFree = figures->postsFree;
    // Only the operator sets the post back to free.
    if (figures->inService.operatorPost > 0)
        setOperatorPostBusy(true);
    emit nowRefreshed(*figures);
    if (!figures->cashTotal) {
        // A price that is not a number stops the refresh at the cash total.
        if (!namingTheVisit)
            throw Money::notANumber(figures->badPrice);
        Log::line(QStringLiteral("cash total not shown: visit %1 has the price \"%2\", which is not a number")
                      .arg(figures->badPriceVisit)
                      .arg(figures->badPrice));
        throw MoneyError(badPriceText(*figures).toStdString());
    }
    return *figures;
}

void Site::setOperatorPostBusy(bool busy) {
    if (operatorPostBusy_ == busy)
        return;
    operatorPostBusy_ = busy;
    emit operatorPostChanged(busy);
}

// --- what staff change ---

void Site::saveSettings() {
    // A failing write leaves the earlier keys saved and ends the save there: no snapshot.
    settings_.save();
    SettingsSnapshot snapshot;
    snapshot.entryPicture = settings_.picture(false);
    snapshot.exitPicture = settings_.picture(true);
    snapshot.messageSeconds = settings_.messageSeconds();
    snapshot.openDelaySeconds = settings_.openDelaySeconds();
    snapshot.operatorTariffId = settings_.operatorTariffId();
    snapshot.selfServiceTariffId = settings_.selfServiceTariffId();
    snapshot.posts = settings_.posts();
    store_.addSnapshot(snapshot);
}

void Site::usePicture(bool exitGate, const QString& path) {
    if (exitGate)
        store_.addExitPicture(path);
    else
        store_.addEntryPicture(path);
    settings_.setPicture(exitGate, path);
    emit pictureChanged(exitGate, path);
}

void Site::addTariff(const QString& name, const QString& price) {
    store_.addTariff(name, price);
    emit tariffsLoaded(loadTariffs(false));
}

void Site::changeTariffs(const QString& oldName, const QString& newName, const QString& price) {
    // Every tariff with that description changes, not only one row.
    store_.changeTariffs(oldName, newName, price);
    // A current tariff renamed stays current: its name in force follows, and "Сохранить настройки"
    // writes it.
    if (controlsAsBlanks(settings_.selfServiceTariffName()) == controlsAsBlanks(oldName))
        settings_.setSelfServiceTariffName(newName);
    if (controlsAsBlanks(settings_.operatorTariffName()) == controlsAsBlanks(oldName))
        settings_.setOperatorTariffName(newName);
    emit tariffsLoaded(loadTariffs(false));
}

void Site::chooseTariff(PostType post, const QString& name, std::int32_t id) {
    if (post == OperatorPost) {
        settings_.setOperatorTariffName(name);
        if (id != 0)
            settings_.setOperatorTariffId(id);
    } else {
        settings_.setSelfServiceTariffName(name);
        if (id != 0)
            settings_.setSelfServiceTariffId(id);
    }
}

// --- the gate's desk ---

CurrentTariffs Site::currentTariffs() const {
    return {settings_.operatorTariffId(), settings_.selfServiceTariffId()};
}

int Site::freeMinutes() const {
    return settings_.freeMinutes();
}

QString Site::freeMinutesText() const {
    return settings_.freeMinutesText();
}

QString Site::logoText() const {
    return settings_.logoText();
}

LoyaltyRule Site::loyalty() const {
    return settings_.loyalty();
}

bool Site::printingEnabled() const {
    return settings_.printingEnabled();
}

void Site::refreshLists() {
    if (server_->awaited())
        server_->tryNow();
    listsRefreshDue_ = false;  // this refresh serves one that a ticket asked for
    refreshNow();
}

void Site::visitsChanged() {
    // The lists follow once the ticket is out: the customer does not wait while the views redraw.
    // Tickets in quick succession share one refresh.
    if (listsRefreshDue_)
        return;
    listsRefreshDue_ = true;
    QMetaObject::invokeMethod(this, &Site::refreshListsAfterTicket, Qt::QueuedConnection);
}

void Site::refreshListsAfterTicket() {
    if (!listsRefreshDue_)
        return;
    listsRefreshDue_ = false;
    // The visit is stored: a failing refresh of the lists must not cost the ticket, nor put an error
    // box before the customer when the database has just gone away.
    try {
        refreshNow();
    } catch (const DbError& e) {
        Log::line(QStringLiteral("lists not refreshed after a ticket: ") + QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        if (view_)
            view_->showError(QString::fromUtf8(e.what()));
        else
            Log::line(QStringLiteral("lists not refreshed after a ticket: ") + QString::fromUtf8(e.what()));
    }
}

void Site::ticketNotPrinted(const QString& ticket, const QString& why) {
    emit notPrinted(ticket, why);
}

void Site::startHousekeeping() {
    housekeeping_->start();
}

void Site::keepHouse() {
    housekeeping_->setInterval(60 * 60 * 1000);
    copies_->makeTodaysCopy();
    phones_->forgetOld();
}

}  // namespace lavena
