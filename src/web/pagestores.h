#pragma once

// The database connections of the page's answering threads: each thread keeps its own, to this
// wash's database and to the sites' copies at a head office, and what it last heard of the chain.

#include <QString>
#include <QStringList>

namespace lavena {

class SiteSettings;
class Store;

// This thread's connection to the database the settings name, opened again when they name another.
// The page never makes a database: a file that is not there is a DbError.
Store& threadStore(const SiteSettings& settings, const QString& dataFolder);
// Drops this thread's connection after a failure, so that the next request opens it afresh.
void dropThreadStore();
// This thread's connection to a site's copy on the head office's server the settings name.
Store& threadSiteCopy(const SiteSettings& settings, const QString& site);
// Drops this thread's connection to a site's copy after a failure, as dropThreadStore does its own.
void dropThreadSiteCopy(const QString& site);

// The sites of the chain when this installation is a head office (its server keeps their copies),
// else none. Asked again at most every ten seconds by each thread; a server that did not answer is
// asked again after a minute, so that a site's page, which waits for its server anyway, does not wait
// for it twice on every request.
QStringList chainSites(const SiteSettings& settings);

}  // namespace lavena
