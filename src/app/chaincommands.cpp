/*
 * Runs the head office's chain commands from the command line: adding a site, listing sites,
 * resyncing one, or, for any other command, unsubscribing one and then, if the user confirms,
 * dropping its data copy. runChainCommand checks the argument count before creating the Qt
 * application. It reads the head office's database server from the site settings, builds a
 * HeadOffice on it and prints each line the chosen action returns. Wrong usage exits 2, a thrown
 * error exits 1 with one line on standard error, and success exits 0.
 */
#include "app/chaincommands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <cstdio>
#include <stdexcept>

#include "app/commandoutput.h"
#include "domain/texts.h"
#include "site/chainday.h"
#include "site/sitesettings.h"
#include "store/chain.h"
#include "store/store.h"

namespace lavena {

namespace {

// Lost and Missing both end in the resync command for the named site, so the user can copy it from
// the message.
QString slotText(SiteSlot slot, const QString& name) {
    switch (slot) {
        case SiteSlot::Present:
            return QStringLiteral("слот на сайте есть, подписка подключится сама");
        case SiteSlot::Lost:
            return QStringLiteral(
                       "слот на сайте потерян (журнал сверх max_slot_wal_keep_size удалён): "
                       "lavena --chain-resync %1")
                .arg(name);
        case SiteSlot::Missing:
            return QStringLiteral("слота на сайте нет: lavena --chain-resync %1").arg(name);
        case SiteSlot::Unreachable:
            return QStringLiteral("сервер сайта не отвечает");
    }
    return {};
}

// With no sites noted, the only line returned is a hint on how to add one.
QStringList listSites(const HeadOffice& office) {
    const QDateTime now = QDateTime::currentDateTime();
    const QList<ChainSite> sites = office.sitesNoted();
    if (sites.isEmpty())
        return {QStringLiteral("сайтов в сети нет: lavena --chain-add ИМЯ \"СТРОКА ПОДКЛЮЧЕНИЯ\"")};
    std::unique_ptr<Store> store;
    // The callback opens each site's copy in a fresh Store held in `store`, replacing the one
    // opened before.
    const ChainToday chain = readChainToday(sites, now, [&](const ChainSite& site) -> Store& {
        store = std::make_unique<Store>();
        store->open(office.siteDatabase(site.name));
        return *store;
    });
    QStringList lines;
    for (const SiteToday& s : chain.sites) {
        QString line = QStringLiteral("%1: %2; данные по %3")
                           .arg(s.site.name, contactText(s.site, now), momentText(s.site.latestData, now));
        if (s.figures) {
            line += QStringLiteral("; визитов сегодня %1; в обслуживании %2")
                        .arg(s.figures->carsToday)
                        .arg(s.figures->inService.operatorPost + s.figures->inService.selfService);
        } else {
            line += QStringLiteral("; копия не прочитана: ") + s.error;
        }
        // The slot state is reported only for a site that is subscribed but not streaming.
        if (s.site.subscribed && !s.site.streaming)
            line += QStringLiteral("; ") + slotText(office.slotAtSite(s.site.name), s.site.name);
        lines << line;
    }
    return lines;
}

// The answer is trimmed and lowercased, so only "да" or "yes" in any case counts as agreement; an
// empty line counts as refusal.
bool confirmed(const QString& question) {
    print(stdout, question);
    QTextStream in(stdin);
    const QString answer = trimBlanks(in.readLine()).toLower();
    return answer == QStringLiteral("да") || answer == QLatin1String("yes");
}

}  // namespace

// Expects argv[1] to hold the command; the arguments after it are that command's operands.
int runChainCommand(int argc, char** argv) {
    const QString command = QString::fromLocal8Bit(argv[1]);
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // --chain-add needs 2 operands, --chain-list none, and every other command 1. For example,
    // "lavena --chain-resync" with no name prints "usage: lavena --chain-resync ИМЯ" and returns
    // 2.
    const int wanted = command == QLatin1String("--chain-add")    ? 2
                       : command == QLatin1String("--chain-list") ? 0
                                                                  : 1;
    if (args.size() != wanted) {
        const QString usage = command == QLatin1String("--chain-add")
                                  ? QStringLiteral(" ИМЯ \"СТРОКА ПОДКЛЮЧЕНИЯ\"")
                              : command == QLatin1String("--chain-list") ? QString()
                                                                         : QStringLiteral(" ИМЯ");
        print(stderr, QStringLiteral("usage: lavena %1%2\n").arg(command, usage));
        return 2;
    }
    QCoreApplication app(argc, argv);
    try {
        const SiteSettings settings(QCoreApplication::applicationDirPath());
        const std::optional<DbServer> server = settings.databaseServer();
        if (!server) {
            throw std::runtime_error(
                QStringLiteral("в %1 не задан сервер головного офиса: [db] server=адрес[:порт]")
                    .arg(settings.path())
                    .toStdString());
        }
        const HeadOffice office(*server);
        QStringList done;
        if (command == QLatin1String("--chain-add")) {
            done = office.add(args.at(0), args.at(1));
        } else if (command == QLatin1String("--chain-list")) {
            done = listSites(office);
        } else if (command == QLatin1String("--chain-resync")) {
            // Resync and unsubscribe lowercase the site name, while --chain-add passes its name as
            // typed.
            done = office.resync(args.at(0).toLower());
        } else {
            const QString name = args.at(0).toLower();
            // The unsubscribe lines are printed before the question, so the user sees them
            // whatever the answer is.
            for (const QString& line : office.unsubscribe(name))
                print(stdout, line + QLatin1Char('\n'));
            if (confirmed(QStringLiteral("Удалить и копию данных сайта %1 (база %2 на сервере головного "
                                         "офиса)? Введите «да»: ")
                              .arg(name, HeadOffice::databaseOf(name)))) {
                done = office.dropCopy(name);
            } else {
                done << QStringLiteral("копия данных сайта оставлена: база %1")
                            .arg(HeadOffice::databaseOf(name));
            }
        }
        for (const QString& line : done)
            print(stdout, line + QLatin1Char('\n'));
        return 0;
    } catch (const std::exception& e) {
        // Phone numbers in the error text are masked before it is printed.
        print(stderr,
              QStringLiteral("lavena %1: %2\n").arg(command, maskedPhones(QString::fromUtf8(e.what()))));
        return 1;
    }
}

}  // namespace lavena
