/*
 * Watches a head office's sites from a one-minute timer that start() sets going. Each look reads
 * the database server from the settings and brings the site copies up to date at the first look
 * and every tenth after it. It then passes each subscribed site's streaming state and last contact
 * to the alert rules, and mails what they return.
 */
#include "site/chainwatch.h"

#include <QTimer>

#include "domain/clock.h"
#include "io/log.h"
#include "site/sitesettings.h"
#include "store/chain.h"

namespace lavena {

ChainWatch::ChainWatch(const SiteSettings& settings, const Clock& clock,
                       std::function<void(const AlertMail&)> tell, AlertLimits limits, QObject* parent)
    : QObject(parent), settings_(settings), clock_(clock), tell_(std::move(tell)), rules_(limits) {
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer_chain"));
    timer_->setInterval(60 * 1000);
    connect(timer_, &QTimer::timeout, this, &ChainWatch::watch);
}

void ChainWatch::start() {
    timer_->start();
}

void ChainWatch::watch() {
    const std::optional<DbServer> office = settings_.databaseServer();
    // With no server set there is nothing to watch, and lastProblem_ is left as it was.
    if (!office)
        return;
    QString problem;
    try {
        const QDateTime now = clock_.now();
        if (looks_++ % 10 == 0) {
            for (const QString& line : HeadOffice(*office).keepCopiesCurrent())
                Log::line(QStringLiteral("chain: ") + line);
        }
        for (const ChainSite& site : HeadOffice(*office).sitesNoted()) {
            if (!site.subscribed)
                continue;  // a copy kept after its site left the chain
            if (const std::optional<AlertMail> alert =
                    rules_.siteSeen(site.name, site.streaming, site.lastContact, now))
                tell_(*alert);
        }
    } catch (const std::exception& e) {
        // The head office's own server away: its page says so; the sites are not to blame.
        problem = QString::fromUtf8(e.what());
    }
    // A look that succeeds clears lastProblem_, so the same failure coming back after a recovery
    // is logged again.
    if (problem != lastProblem_ && !problem.isEmpty())
        Log::line(QStringLiteral("chain: sites not looked at: ") + problem);
    lastProblem_ = problem;
}

}  // namespace lavena
