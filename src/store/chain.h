#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "store/store.h"

namespace lavena {

// A chain of washes on PostgreSQL's own logical replication. Each site's server publishes its
// tables (the publication lavena_site); the head office's server keeps one database per site,
// lavena_NAME, whose subscription of the same name copies the site's history and then follows every
// change. A site never depends on the head office: its gates write to their own server, and the
// site's server keeps what the head office has not taken yet (up to its max_slot_wal_keep_size).

inline constexpr char kSitePublication[] = "lavena_site";

// A chain command that could not be done, in Russian; nothing half-made is left behind.
class ChainError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Publishes the program's tables on a site's server (done by a new installation's --init-db and
// by --copy-db; a site already running gets it from --init-db too). Returns what was done, and, when
// the server is not set up for the chain yet, which of its settings the chain needs. Throws
// ChainError.
QStringList publishSiteTables(const DbServer& site);
// Whether the site's server publishes them already.
bool siteTablesPublished(const DbServer& site);

// A site as the head office's server sees it.
struct ChainSite {
    QString name;
    QString database;         // lavena_NAME on the head office's server
    bool subscribed = false;  // false: a copy kept after --chain-remove
    bool streaming = false;   // its changes arrive now
    QDateTime lastContact;    // the last message from the site's server (invalid: never)
    QDateTime latestData;     // the latest entry or exit among its visits (invalid: none)
    bool cashDesk = false;    // its copy holds the site's cash desk (HeadOffice::copiesCashDesk)
    bool barriers = false;    // its copy holds the site's barriers (HeadOffice::copiesBarriers)
};

// What the site's server says of the head office's slot, asked by --chain-list for a site that is
// not streaming.
enum class SiteSlot { Present, Lost, Missing, Unreachable };

// The head office's server: its databases of the sites, their subscriptions and how they fare.
class HeadOffice {
public:
    explicit HeadOffice(DbServer office);

    // Site names: Latin letters, digits and "_", at most 40; stored in lower case, as PostgreSQL
    // names replication slots. Empty when the name can be used, else why not.
    static QString nameProblem(const QString& name);
    static QString databaseOf(const QString& name) { return QStringLiteral("lavena_") + name.toLower(); }

    // The sites, read from the head office's server alone (a site that is away never slows this).
    // Throws ChainError when that server cannot be read.
    QList<ChainSite> sites() const;
    // Only the names of the sites, in one short statement: whether this server is a head office.
    QStringList names() const;
    // Keeps the moment each streaming site was last heard of, so that one that stops is shown
    // "not connected since" that moment. Returns the sites as sites() does.
    QList<ChainSite> sitesNoted() const;
    // The connection of a site's database on the head office's server.
    DbServer siteDatabase(const QString& name) const;
    // Whether the site's copy holds its cash desk: a copy made before the desk's tables (by an
    // earlier version of the program, or of a site that had none yet) does not receive them until
    // resync copies it anew. Throws ChainError when the copy cannot be asked.
    bool copiesCashDesk(const QString& name) const;
    // The same of the barriers' openings and passages.
    bool copiesBarriers(const QString& name) const;

    // Creates lavena_NAME with the program's tables and subscribes it to the site's server (the
    // site's history copied first). Returns what was done.
    QStringList add(const QString& name, const QString& siteConnection) const;
    // Drops the subscription (and with it the slot on the site's server, when that answers);
    // the copy stays. Returns what was done.
    QStringList unsubscribe(const QString& name) const;
    // Drops the site's copy; its subscription must be gone.
    QStringList dropCopy(const QString& name) const;
    // Copies the site again from the start: the copy's tables brought to this version of the
    // program, the subscription and the site's slot made anew, the copy emptied first, so no visit
    // is doubled. For a site whose slot was lost, or whose copy is older than its site's tables.
    QStringList resync(const QString& name) const;
    // Brings every site's copy to this version of the program's tables, and lets each subscription
    // take the tables its site has published since (a site upgraded after its head office): their
    // rows are copied whole, the rest goes on streaming. Run by the head office's watch, so that a
    // site's upgrade never stops its visits reaching the head office. Returns what was done, and
    // for a copy that could not be brought up to date, why; never throws for one site.
    QStringList keepCopiesCurrent() const;
    // Asks the site's server about the head office's slot (a few seconds at most).
    SiteSlot slotAtSite(const QString& name) const;

private:
    // The sites; with note, the moment each streaming site was last heard of is kept as well.
    QList<ChainSite> readSites(bool note) const;

    DbServer office_;
};

}  // namespace lavena
