// The answering threads' own database connections, and the chain's sites each thread last heard of.

#include "web/pagestores.h"

#include <QFileInfo>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "site/pagefigures.h"
#include "site/sitesettings.h"
#include "store/chain.h"
#include "store/store.h"

namespace lavena {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct ThreadStore {
    QString opened;  // what it was opened on
    std::unique_ptr<Store> store;
};
thread_local ThreadStore gThreadStore;
// Each site's copy this thread opened: on what, and the connection.
thread_local std::map<QString, std::pair<QString, std::unique_ptr<Store>>> gSiteCopies;

// A store knows once per database opened which tables it has. A connection opened before its tables
// were upgraded (by a gate started since, or at a head office by a copy made anew) is opened again
// once they are of this version, or it would show the desk's figures as missing until the page's
// restart. While they are older this costs a look at their version per request.
void reopenWhenUpgraded(Store& store) {
    if (store.keepsPayments() || store.schemaVersion() < Store::kSchemaVersion)
        return;
    if (const std::optional<DbServer> server = store.server())
        store.open(*server);
    else
        store.open(store.path());
}

}  // namespace

Store& threadStore(const SiteSettings& settings, const QString& dataFolder) {
    const QString name = databaseName(settings, dataFolder);
    if (!gThreadStore.store || gThreadStore.opened != name) {
        gThreadStore.store.reset();
        auto store = std::make_unique<Store>();
        if (const std::optional<DbServer> server = settings.databaseServer()) {
            store->open(*server);
        } else {
            if (!QFileInfo(name).isFile())
                throw DbError("файл базы не найден");
            store->open(name);
        }
        gThreadStore.store = std::move(store);
        gThreadStore.opened = name;
    } else {
        reopenWhenUpgraded(*gThreadStore.store);
    }
    return *gThreadStore.store;
}

void dropThreadStore() {
    gThreadStore.store.reset();
}

Store& threadSiteCopy(const SiteSettings& settings, const QString& site) {
    auto& copies = gSiteCopies;
    const DbServer server = HeadOffice(*settings.databaseServer()).siteDatabase(site);
    const QString key = QStringList{server.address(), server.user, server.password}.join(QLatin1Char('\n'));
    auto& [opened, store] = copies[site];
    if (!store || opened != key) {
        store.reset();
        auto fresh = std::make_unique<Store>();
        fresh->open(server);
        store = std::move(fresh);
        opened = key;
    } else {
        reopenWhenUpgraded(*store);
    }
    return *store;
}

void dropThreadSiteCopy(const QString& site) {
    gSiteCopies.erase(site);
}

QStringList chainSites(const SiteSettings& settings) {
    const std::optional<DbServer> server = settings.databaseServer();
    if (!server)
        return {};
    struct Known {
        QString key;
        QStringList sites;
        bool answered = false;
        SteadyClock::time_point at;
    };
    thread_local Known known;
    const QString key =
        QStringList{server->address(), server->name, server->user, server->password}.join(QLatin1Char('\n'));
    const SteadyClock::time_point now = SteadyClock::now();
    if (known.key != key || now - known.at > std::chrono::seconds(known.answered ? 10 : 60)) {
        try {
            known.sites = HeadOffice(*server).names();
            known.answered = true;
        } catch (const std::exception&) {
            known.sites.clear();  // the server away: the page says so as a site's page
            known.answered = false;
        }
        known.key = key;
        known.at = now;
    }
    return known.sites;
}

}  // namespace lavena
