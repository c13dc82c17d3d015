#pragma once

// The page's routes: a table of the paths it answers, each with the requests it takes, the lane its
// answer is worked out on and a function of its own: the owner's login and logout, "Сейчас" (or
// "Сеть" at a head office), "Период" and the period's CSV reports (visits, payments, barriers),
// their figures read through site/.

#include <QDate>
#include <QIODevice>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "io/printqueue.h"
#include "web/answering.h"
#include "web/pageanswer.h"
#include "web/webaccess.h"

namespace lavena {

class Clock;
class SiteSettings;
class Store;

// What the pages are read from.
struct PageSources {
    QString appDir;      // lavena.ini, read afresh at every request
    QString dataFolder;  // the program's working folder: the outbox, a relative database path
    const Clock* clock = nullptr;
    std::function<PrinterState()> printer;  // the printer's state, asked from an answering thread
};

// Works out the answer to each request, on the answering threads, several at once. Every request
// reads; none changes the database or the settings.
class PageRoutes {
public:
    PageRoutes(QString passwordHash, PageSources sources);

    // The lane a path's answer is worked out on: a period and its report take the long one.
    static AnsweringThreads::Lane laneOf(const std::string& path);
    PageAnswer answer(const PageRequest& request);

private:
    struct Route;
    struct Reading;
    static const Route* routeOf(const std::string& path);
    bool loggedIn(const PageRequest& request);

    // Anyone's.
    PageAnswer style(const PageRequest& request);
    PageAnswer logIn(const PageRequest& request);
    PageAnswer logOut(const PageRequest& request);
    // The owner's, once logged in.
    PageAnswer home(const PageRequest& request, const Reading& reading);
    PageAnswer now(const Reading& reading);
    PageAnswer chain(const Reading& reading);
    PageAnswer period(const PageRequest& request, const Reading& reading);
    PageAnswer periodReport(const PageRequest& request, const Reading& reading);
    PageAnswer paymentReport(const PageRequest& request, const Reading& reading);
    PageAnswer barrierReport(const PageRequest& request, const Reading& reading);
    // A CSV report of the period the request asks for: `write` writes it from one database (this
    // wash's, or the site's copy at a head office), `name` names its file.
    using WriteReport =
        std::function<void(QIODevice&, Store&, const QDate&, const QDate&, const QString& site)>;
    PageAnswer report(const PageRequest& request, const Reading& reading, const WriteReport& write,
                      const std::function<QString(const QDate&, const QDate&)>& name);

    QString passwordHash_;
    PageSources sources_;
    WebSessions sessions_;
    QSemaphore hashing_{2};  // passwords checked at once
};

}  // namespace lavena
