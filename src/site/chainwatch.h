#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "domain/alerts.h"

class QTimer;

namespace lavena {

class Clock;
class SiteSettings;

// At a head office (an installation whose database server keeps copies of a chain's sites), every
// minute: looks whether each site's data comes, keeps the moment each site was last heard of (the
// page shows "нет связи с 14:05" from it), and tells the owner by mail of a site whose data has not
// come for an hour, and of its return. Does nothing where the server keeps no site.
class ChainWatch : public QObject {
    Q_OBJECT
public:
    // tell sends an alert (the owner's mail); it is called only where there are sites.
    ChainWatch(const SiteSettings& settings, const Clock& clock, std::function<void(const AlertMail&)> tell,
               AlertLimits limits = {}, QObject* parent = nullptr);

    void start();
    // One look.
    void watch();

private:
    const SiteSettings& settings_;
    const Clock& clock_;
    std::function<void(const AlertMail&)> tell_;
    AlertRules rules_;
    QTimer* timer_;
    QString lastProblem_;  // logged once, not every minute
    int looks_ = 0;        // the copies are brought up to date at the first look, then every tenth
};

}  // namespace lavena
