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
#include "site/clocksync.h"
#include "site/dailycopies.h"
#include "site/dbserver.h"
#include "site/now.h"
#include "site/phoneretention.h"
#include "site/reportmailing.h"
#include "site/serverwatch.h"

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
    });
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
    state_.controlsOffset = settings_.controlsOffsetField();
    state_.oldControlsOffset = settings_.oldControlsOffset();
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
    return QStringLiteral("Файл базы данных в lavena.ini ([db] path) записан знаками, которые не являются "
                          "текстом: «%1». Укажите путь заново на вкладке «Настройки» или в файле")
        .arg(shown);
}

bool Site::openDatabase(QString* why) {
    state_.appDir = QDir(environment_.appDir).absolutePath() + QLatin1Char('/');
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
    state_.entryPicturePath = store_.latestEntryPicture();
    state_.exitPicturePath = store_.latestExitPicture();
}

void Site::loadPosts() {
    const std::optional<qint64> posts = store_.latestPostsCount();
    settings_.setPosts(posts ? SiteSettings::fieldNumber(QString::number(*posts)) : 0);
}

QVector<Tariff> Site::loadTariffs(bool resolveCurrent, QStringList* problems) {
    const QVector<Tariff> list = store_.tariffs();
    if (!resolveCurrent)
        return list;
    state_.operatorTariffId = 0;
    state_.selfServiceTariffId = 0;
    // Names compare as written, line breaks and control characters as blanks on both sides: the
    // settings file holds a name's line breaks as blanks. Ids are 32-bit: a larger key keeps its
    // low half.
    const QString operatorName = controlsAsBlanks(settings_.operatorTariffName());
    const QString selfServiceName = controlsAsBlanks(settings_.selfServiceTariffName());
    for (const Tariff& t : list) {
        const QString name = controlsAsBlanks(t.description);
        if (name == operatorName)
            state_.operatorTariffId = static_cast<std::int32_t>(t.id);
        if (name == selfServiceName)
            state_.selfServiceTariffId = static_cast<std::int32_t>(t.id);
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
            problem = QStringLiteral("%1 «%2» не найден среди тарифов, цена не задана: выберите тариф "
                                     "кнопкой «Задать»")
                          .arg(which, name);
        } else {
            id = static_cast<std::int32_t>(found->id);
            problem = QStringLiteral("%1 «%2» из lavena.ini не найден среди тарифов; действует тариф "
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
    keepSaved(state_.selfServiceTariffId, selfServiceName, store_.latestSelfServiceTariffId(),
              QStringLiteral("Тариф самообслуживания"), &SiteSettings::setSelfServiceTariffName);
    keepSaved(state_.operatorTariffId, operatorName, store_.latestOperatorTariffId(),
              QStringLiteral("Тариф поста оператора"), &SiteSettings::setOperatorTariffName);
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
                    Log::line(QStringLiteral("freed space not erased yet: another connection reads it; "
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

void Site::startHousekeeping() {
    housekeeping_->start();
}

void Site::keepHouse() {
    housekeeping_->setInterval(60 * 60 * 1000);
    copies_->makeTodaysCopy();
    phones_->forgetOld();
}

}  // namespace lavena
