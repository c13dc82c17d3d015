// The owner's page's figures: now, the chain today and a period, read through the store, and the
// printer's and the outbox's lines that the console shows too.

#include "site/pagefigures.h"

#include <QDir>
#include <QFileInfo>

#include "domain/texts.h"
#include "print/printertexts.h"
#include "site/now.h"
#include "site/period.h"
#include "site/sitesettings.h"
#include "store/backup.h"
#include "store/chain.h"
#include "store/store.h"

namespace lavena {

namespace {

// A period's figures from the database `store` reads, or why they could not be read, and the desk's
// beside them.
void readPeriodFigures(PeriodStatus& status, Store& store, const std::function<bool()>& deskCopied) {
    PeriodView view = readPeriod(addressOf(store), status.first, status.last);
    // The rows' failure is taken first; readPeriod fills paidFailure only when the rows were read.
    // Either one throws, so the caller shows only an error and no charts.
    const QString& failure = !view.failure.isEmpty() ? view.failure : view.paidFailure;
    if (!failure.isEmpty())
        throw DbError(failure.toStdString());
    status.charts = std::move(view.charts);
    status.posts = view.posts;
    status.paid = view.paid.text();
    // The barriers are read before the desk check, so a copy that holds no desk still shows its
    // barrier days.
    status.barriers = readBarrierPeriod(store, status.first, status.last);
    // A deskCopied that throws puts its message on the desk alone; the period figures already set
    // stay.
    try {
        if (!deskCopied())
            return;  // shown as no desk at all
    } catch (const std::exception& e) {
        status.desk.kept = true;
        status.desk.error = QStringLiteral("Касса не прочитана: ") + QString::fromUtf8(e.what());
        return;
    }
    // A throw from here reaches the caller's catch, with the charts, posts and barriers already
    // filled in.
    status.desk = readDeskPeriod(store, status.first, status.last);
}

QString notRead(const std::exception& e) {
    return QStringLiteral("Визиты не прочитаны: ") + QString::fromUtf8(e.what());
}

}  // namespace

QString maskedPhone(const QString& phone) {
    const QString digits = phone.trimmed();
    if (digits.size() < 6)
        return QStringLiteral("***");
    // The trimmed text is cut by characters, not digits: "89161234567" gives "8***…4567"; five
    // characters or fewer give "***" only.
    return digits.left(1) + QStringLiteral("***…") + digits.right(4);
}

PrinterLine printerLine(const std::optional<PrinterState>& state) {
    // No state means printing is switched off, which counts as ready so the line is not shown as a
    // fault.
    if (!state)
        return {QStringLiteral("печать выключена"), true};
    return {printerStatusText(*state), state->ready()};
}

QString outboxLine(const OutboxEntry& entry) {
    return QFileInfo(entry.file).fileName() + QStringLiteral(": ") + entry.reason;
}

QString databaseName(const SiteSettings& settings, const QString& dataFolder) {
    if (const std::optional<DbServer> server = settings.databaseServer())
        return QStringLiteral("сервер ") + server->address();
    // A server in the settings wins over the saved file; an absolute saved path is kept as it is,
    // a relative one is joined to dataFolder.
    return QDir(dataFolder).absoluteFilePath(settings.savedDatabasePath());
}

QString lastCopyText(const SiteSettings& settings, const QString& dataFolder) {
    if (settings.databaseServer())
        return QStringLiteral("база на сервере: копию делает сервер");
    // Reached only without a server, so databaseName gives a file path here and the backup folder
    // is worked out from it.
    const QString newest = newestBackupIn(backupFolderOf(databaseName(settings, dataFolder)));
    if (newest.isEmpty())
        return QStringLiteral("копий нет");
    const QDateTime made = backupMadeAt(newest);
    // A copy whose time cannot be read is named by its file instead.
    return made.isValid() ? made.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : newest;
}

NowStatus readNowStatus(const SiteSettings& settings, const QString& dataFolder, const QDateTime& at,
                        const std::function<Store&()>& store, const std::function<PrinterState()>& printer) {
    NowStatus now;
    now.at = at;
    now.database = databaseName(settings, dataFolder);
    // Set only at the end of the try, so a failure in any read there leaves the barriers read
    // without the database's rows.
    Store* barrierRows = nullptr;  // the database, once it answered
    try {
        Store& db = store();
        // The work tab's figures, worked out by the same code, with the posts as saved.
        VisitRows open;
        const NowFigures figures =
            NowService::read(db, int(db.latestPostsCount().value_or(0)), now.at, &open);
        now.posts = figures.posts;
        now.selfServiceFree = figures.selfServiceFree;
        now.operatorPostBusy = figures.inService.operatorPost > 0;
        for (qsizetype i = 0; i < open.size(); ++i) {
            now.inside.append({maskedPhone(open.phone(i)), open.timeIn(i),
                               minutesBetween(open.timeIn(i), now.at.time()),
                               open.postType(i) == OperatorPost});
        }
        now.takings =
            figures.cashTotal ? figures.cashTotal->toText() : QStringLiteral("не считается: цена не число");
        now.paid = figures.paid.text();
        now.desk = readDeskNow(db, now.at.date());
        // Appended only after every read succeeded; a failure appends its message instead, and the
        // fields already set stay filled.
        now.database += QStringLiteral(": отвечает");
        barrierRows = &db;
    } catch (const std::exception& e) {
        now.databaseOk = false;
        now.database += QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
    // Outside the try, so the boards are read whether or not the database answered.
    now.barriers = readBarriersNow(settings.folder(), now.at, barrierRows);
    now.lastCopy = lastCopyText(settings, dataFolder);
    const PrinterLine line = printerLine(
        settings.savedPrinting() ? std::optional(printer ? printer() : PrinterState{}) : std::nullopt);
    now.printer = line.text;
    now.printerOk = line.ready;
    for (const OutboxEntry& e : Outbox(QDir(dataFolder).absoluteFilePath(Outbox::fileName())).waiting())
        now.outbox << outboxLine(e);
    return now;
}

ChainStatus readChainStatus(const DbServer& headOffice, const QDateTime& now,
                            const std::function<Store&(const ChainSite&)>& copyOf) {
    ChainStatus status;
    try {
        status.chain = readChainToday(HeadOffice(headOffice).sites(), now, copyOf);
    } catch (const std::exception& e) {
        // A failure drops whatever sites were read, so the chain is shown whole or not at all.
        status.chain = {};
        status.error = QStringLiteral("Сервер головного офиса не прочитан: ") + QString::fromUtf8(e.what());
    }
    return status;
}

PeriodStatus readPeriodStatus(const QDate& first, const QDate& last, const std::function<Store&()>& store) {
    PeriodStatus status;
    status.first = first;
    status.last = last;
    try {
        // At a site the desk always counts as copied.
        readPeriodFigures(status, store(), [] { return true; });
    } catch (const std::exception& e) {
        status.error = notRead(e);
    }
    return status;
}

PeriodStatus readChainPeriodStatus(const QDate& first, const QDate& last, const QStringList& sites,
                                   const QString& site, const std::function<Store&(const QString&)>& copyOf,
                                   const std::function<bool(const QString&)>& deskCopied) {
    PeriodStatus status;
    status.first = first;
    status.last = last;
    status.sites = sites;
    status.site = site;
    // An empty site reads every site of the list, one at a time.
    for (const QString& name : site.isEmpty() ? sites : QStringList{site}) {
        PeriodStatus part;
        part.first = first;
        part.last = last;
        part.site = name;
        try {
            // An empty deskCopied counts every copy as holding its desk; a copyOf that throws is
            // caught here like a failed read.
            readPeriodFigures(part, copyOf(name), [&] { return !deskCopied || deskCopied(name); });
        } catch (const std::exception& e) {
            part.error = notRead(e);
        }
        // Each site gets its part even when it failed, in the order of the list.
        status.perSite.push_back(std::move(part));
    }
    if (!site.isEmpty()) {
        // With one site the loop ran once, so front is that site; its figures become the status's
        // own. With every site, the top-level figures stay empty.
        const PeriodStatus& one = status.perSite.front();
        status.error = one.error;
        status.charts = one.charts;
        status.posts = one.posts;
        status.paid = one.paid;
        status.desk = one.desk;
        status.barriers = one.barriers;
    }
    return status;
}

}  // namespace lavena
