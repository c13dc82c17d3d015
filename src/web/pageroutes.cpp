// The page's routes: the table of paths and the function that answers each, with the login and its
// sessions; the figures come from site/, read on this thread's own connections.

#include "web/pageroutes.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "domain/clock.h"
#include "io/csvreport.h"
#include "io/log.h"
#include "site/pagefigures.h"
#include "site/sitesettings.h"
#include "store/chain.h"
#include "store/store.h"
#include "web/pagestores.h"
#include "web/statuspages.h"

namespace lavena {

namespace {

constexpr int kLongestPeriodDays = 3 * 366;

// A form's value, decoded ("+" a space, "%XX" a byte); only application/x-www-form-urlencoded.
std::optional<QString> formValue(const std::string& body, const std::string& name) {
    size_t at = 0;
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(at, end - at);
        const size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name) {
            std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
            std::replace(value.begin(), value.end(), '+', ' ');
            return QUrl::fromPercentEncoding(QByteArray::fromStdString(value));
        }
        at = end + 1;
    }
    return std::nullopt;
}

// The session's cookie as set: for this host over HTTPS only, never read by a script, never sent
// with a request that another site's page makes.
std::string sessionCookie(const std::string& token, const std::string& maxAge) {
    std::string cookie = kSessionCookie;
    cookie += '=';
    cookie += token;
    cookie += "; Path=/; Secure; HttpOnly; SameSite=Strict; Max-Age=";
    cookie += maxAge;
    return cookie;
}

// The period a request asks for, the current month by default and at most three years, and the
// site of the chain it asks for. A date that is no date is a bad request (400), not silently another
// period; at a head office only a site of the chain is read (404 for another).
struct AskedPeriod {
    QDate first;
    QDate last;
    QString site;
    int refusal = 0;  // the error status when the request cannot be answered
};

AskedPeriod askedPeriod(const PageRequest& request, const QStringList& sites, const QDate& today) {
    AskedPeriod asked{QDate(today.year(), today.month(), 1), today, {}};
    for (auto [name, date] : {std::pair{"from", &asked.first}, std::pair{"to", &asked.last}}) {
        const auto given = request.query.find(name);
        if (given == request.query.end() || given->second.empty())
            continue;
        // Exactly YYYY-MM-DD: a date with anything after it ("…T00:00", "…' OR …") is no date.
        const QString text = QString::fromStdString(given->second);
        static const QRegularExpression isoDate(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
        *date = isoDate.match(text).hasMatch() ? QDate::fromString(text, Qt::ISODate) : QDate();
        if (!date->isValid()) {
            asked.refusal = 400;
            return asked;
        }
    }
    if (asked.first.daysTo(asked.last) > kLongestPeriodDays)
        asked.first = asked.last.addDays(-kLongestPeriodDays);
    if (const auto given = request.query.find("site"); given != request.query.end())
        asked.site = QString::fromStdString(given->second);
    if (!asked.site.isEmpty() && !sites.contains(asked.site))
        asked.refusal = 404;
    return asked;
}

}  // namespace

// What an owner's page reads from: lavena.ini as saved, read afresh, and at a head office the
// chain's sites (none at a site).
struct PageRoutes::Reading {
    const SiteSettings& settings;
    QStringList sites;
};

struct PageRoutes::Route {
    enum class Takes { Get, Form };  // GET or HEAD; a form POSTed
    const char* path;
    Takes takes;
    AnsweringThreads::Lane lane;
    PageAnswer (PageRoutes::*anyone)(const PageRequest&);                 // answered before any login
    PageAnswer (PageRoutes::*owner)(const PageRequest&, const Reading&);  // only once logged in
    bool loginHere = false;  // logged out, the login form is shown here; the other pages send here
};

const PageRoutes::Route* PageRoutes::routeOf(const std::string& path) {
    using Lane = AnsweringThreads::Lane;
    using Takes = Route::Takes;
    static const Route routes[] = {
        {"/", Takes::Get, Lane::Short, nullptr, &PageRoutes::home, true},
        {"/style.css", Takes::Get, Lane::Short, &PageRoutes::style, nullptr},
        {"/period", Takes::Get, Lane::Long, nullptr, &PageRoutes::period},
        {"/period.csv", Takes::Get, Lane::Long, nullptr, &PageRoutes::periodReport},
        {"/payments.csv", Takes::Get, Lane::Long, nullptr, &PageRoutes::paymentReport},
        {"/barriers.csv", Takes::Get, Lane::Long, nullptr, &PageRoutes::barrierReport},
        {"/login", Takes::Form, Lane::Short, &PageRoutes::logIn, nullptr},
        {"/logout", Takes::Form, Lane::Short, &PageRoutes::logOut, nullptr},
    };
    const auto found = std::find_if(std::begin(routes), std::end(routes),
                                    [&path](const Route& route) { return path == route.path; });
    return found == std::end(routes) ? nullptr : found;
}

PageRoutes::PageRoutes(QString passwordHash, PageSources sources)
    : passwordHash_(std::move(passwordHash)), sources_(std::move(sources)) {}

AnsweringThreads::Lane PageRoutes::laneOf(const std::string& path) {
    const Route* route = routeOf(path);
    return route ? route->lane : AnsweringThreads::Lane::Short;
}

PageAnswer PageRoutes::answer(const PageRequest& request) {
    const Route* route = routeOf(request.path);
    if (!route)
        return PageAnswer::error(404);
    const bool forms = route->takes == Route::Takes::Form;
    const bool takes = forms ? request.method == "POST" : request.method == "GET" || request.method == "HEAD";
    if (!takes) {
        PageAnswer a = PageAnswer::error(405);
        a.headers.emplace_back("Allow", forms ? "POST" : "GET, HEAD");
        return a;
    }
    if (route->anyone)
        return (this->*route->anyone)(request);
    if (!loggedIn(request))
        return route->loginHere ? PageAnswer::page(loginPage()) : PageAnswer::redirect("/");
    const SiteSettings settings(sources_.appDir);  // lavena.ini as saved, read afresh
    return (this->*route->owner)(request, Reading{settings, chainSites(settings)});
}

bool PageRoutes::loggedIn(const PageRequest& request) {
    const QDateTime now = sources_.clock->now();
    return std::any_of(request.sessionTokens.begin(), request.sessionTokens.end(),
                       [this, &now](const QString& token) { return sessions_.isOpen(token, now); });
}

PageAnswer PageRoutes::style(const PageRequest&) {
    PageAnswer a = PageAnswer::page(pageStyle());
    a.type = "text/css; charset=utf-8";
    return a;
}

PageAnswer PageRoutes::logIn(const PageRequest& request) {
    const QString& address = request.address;
    const QDateTime now = sources_.clock->now();
    // Counted before the slow hash, so that parallel logins from one address get no more tries.
    if (sessions_.beginGuess(address, now))
        return PageAnswer::page(
            loginPage(QStringLiteral("Слишком много неверных паролей: подождите минуту.")), 429);
    // A few hashes at a time, never waited for: logins from many addresses cannot take every
    // answering thread and every core.
    if (!hashing_.tryAcquire(1)) {
        sessions_.endGuess(address, now, true);  // not checked: not counted
        return PageAnswer::page(loginPage(QStringLiteral("Страница занята: попробуйте войти ещё раз.")), 503);
    }
    // The password of the login form only, never from the address, which browsers, proxies and
    // logs keep.
    const bool form = request.contentType.rfind("application/x-www-form-urlencoded", 0) == 0;
    const std::optional<QString> password = form ? formValue(request.form, "password") : std::nullopt;
    const bool right = password && webPasswordMatches(passwordHash_, *password);
    hashing_.release();
    sessions_.endGuess(address, now, right);
    if (!right) {
        Log::line(QStringLiteral("web: wrong password from %1").arg(address));
        if (sessions_.waitingUntil(address, now))
            Log::line(QStringLiteral("web: %1 waits a minute after %2 wrong passwords")
                          .arg(address)
                          .arg(WebSessions::kWrongGuesses));
        return PageAnswer::page(loginPage(QStringLiteral("Неверный пароль.")), 401);
    }
    const QString token = sessions_.open(now);
    Log::line(QStringLiteral("web: logged in from %1").arg(address));
    PageAnswer a = PageAnswer::redirect("/");
    a.headers.emplace_back("Set-Cookie",
                           sessionCookie(token.toStdString(), std::to_string(WebSessions::kLifetimeSeconds)));
    return a;
}

PageAnswer PageRoutes::logOut(const PageRequest& request) {
    // Another site's page cannot end the owner's session: the cookie would not come with its form,
    // but the answer's expired cookie would still be taken.
    if (!request.origin.empty() && request.origin != "https://" + request.host)
        return PageAnswer::error(403);
    for (const QString& token : request.sessionTokens)
        sessions_.close(token);
    PageAnswer a = PageAnswer::redirect("/");
    a.headers.emplace_back("Set-Cookie", sessionCookie({}, "0"));  // ends it at once
    return a;
}

// A site's first page is "Сейчас"; a head office's is "Сеть".
PageAnswer PageRoutes::home(const PageRequest&, const Reading& reading) {
    return reading.sites.isEmpty() ? now(reading) : chain(reading);
}

PageAnswer PageRoutes::now(const Reading& reading) {
    const NowStatus status = readNowStatus(
        reading.settings, sources_.dataFolder, sources_.clock->now(),
        [&]() -> Store& { return threadStore(reading.settings, sources_.dataFolder); }, sources_.printer);
    if (!status.databaseOk)
        dropThreadStore();  // opened afresh at the next request
    return PageAnswer::page(nowPage(status));
}

PageAnswer PageRoutes::chain(const Reading& reading) {
    const QDateTime now = sources_.clock->now();
    const ChainStatus status = readChainStatus(
        *reading.settings.databaseServer(), now,
        [&](const ChainSite& site) -> Store& { return threadSiteCopy(reading.settings, site.name); });
    return PageAnswer::page(chainPage(status.chain, now, status.error));
}

PageAnswer PageRoutes::period(const PageRequest& request, const Reading& reading) {
    const AskedPeriod asked = askedPeriod(request, reading.sites, sources_.clock->now().date());
    if (asked.refusal)
        return PageAnswer::error(asked.refusal);
    if (!reading.sites.isEmpty()) {
        const HeadOffice office(*reading.settings.databaseServer());
        return PageAnswer::page(periodPage(readChainPeriodStatus(
            asked.first, asked.last, reading.sites, asked.site,
            [&](const QString& site) -> Store& { return threadSiteCopy(reading.settings, site); },
            [&](const QString& site) { return office.copiesCashDesk(site); })));
    }
    const PeriodStatus status = readPeriodStatus(asked.first, asked.last, [&]() -> Store& {
        return threadStore(reading.settings, sources_.dataFolder);
    });
    if (!status.error.isEmpty())
        dropThreadStore();
    return PageAnswer::page(periodPage(status));
}

PageAnswer PageRoutes::periodReport(const PageRequest& request, const Reading& reading) {
    return report(
        request, reading,
        [](QIODevice& csv, Store& store, const QDate& first, const QDate& last, const QString&) {
            writeVisitReport(csv, store, first, last);
        },
        periodReportName);
}

PageAnswer PageRoutes::paymentReport(const PageRequest& request, const Reading& reading) {
    return report(
        request, reading,
        [&](QIODevice& csv, Store& store, const QDate& first, const QDate& last, const QString& site) {
            // A copy that does not receive its site's desk would give an empty list for a full one.
            if (!site.isEmpty() && !HeadOffice(*reading.settings.databaseServer()).copiesCashDesk(site)) {
                throw ReportNotWritten(QStringLiteral("копия сайта %1 не получает данные кассы: выполните "
                                                      "lavena --chain-resync %1")
                                           .arg(site)
                                           .toStdString());
            }
            writePaymentReport(csv, store, first, last);
        },
        paymentReportName);
}

PageAnswer PageRoutes::barrierReport(const PageRequest& request, const Reading& reading) {
    return report(
        request, reading,
        [&](QIODevice& csv, Store& store, const QDate& first, const QDate& last, const QString& site) {
            if (!site.isEmpty() && !HeadOffice(*reading.settings.databaseServer()).copiesBarriers(site)) {
                throw ReportNotWritten(
                    QStringLiteral("копия сайта %1 не получает данные шлагбаумов: выполните "
                                   "lavena --chain-resync %1")
                        .arg(site)
                        .toStdString());
            }
            writeBarrierReport(csv, store, first, last);
        },
        barrierReportName);
}

PageAnswer PageRoutes::report(const PageRequest& request, const Reading& reading, const WriteReport& write,
                              const std::function<QString(const QDate&, const QDate&)>& name) {
    const AskedPeriod asked = askedPeriod(request, reading.sites, sources_.clock->now().date());
    if (asked.refusal)
        return PageAnswer::error(asked.refusal);
    const QString& site = asked.site;
    // A head office's report is of one site, as that site would write it.
    if (!reading.sites.isEmpty() && site.isEmpty())
        return PageAnswer::page(
            QStringLiteral("Выберите сайт: отчёт CSV составляется для одного сайта.").toUtf8(), 400);

    // A year's report runs to tens of megabytes, and several owners may ask at once: it is written to
    // a file of no name and sent from there, so the page's process stays small. Held in memory only
    // where no folder takes such a file.
    PageAnswer a;
    std::shared_ptr<BodyFile> file = unnamedBodyFile({QDir::tempPath(), sources_.dataFolder});
    QFile onDisk;
    QBuffer inMemory;
    QIODevice* csv = &inMemory;
    if (file && onDisk.open(file->fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        csv = &onDisk;
    else
        inMemory.open(QIODevice::WriteOnly);
    try {
        write(*csv,
              site.isEmpty() ? threadStore(reading.settings, sources_.dataFolder)
                             : threadSiteCopy(reading.settings, site),
              asked.first, asked.last, site);
        if (csv == &onDisk && !onDisk.flush())
            throw ReportNotWritten(onDisk.errorString().toStdString());
    } catch (const std::exception& e) {
        // The connection that failed is opened afresh at the next request: the site's copy, or
        // this wash's own database.
        if (site.isEmpty())
            dropThreadStore();
        else
            dropThreadSiteCopy(site);
        return PageAnswer::page(QStringLiteral("Отчёт не составлен: %1")
                                    .arg(QString::fromUtf8(e.what()).toHtmlEscaped())
                                    .toUtf8(),
                                503);
    }
    if (csv == &onDisk) {
        file->size = onDisk.size();
        a.file = std::move(file);
    } else {
        a.body = inMemory.data();
    }
    a.type = "text/csv";
    a.headers.emplace_back("Content-Disposition",
                           "attachment; filename=\"" +
                               (site.isEmpty() ? QString() : site + QLatin1Char('-')).toStdString() +
                               name(asked.first, asked.last).toStdString() + '"');
    return a;
}

}  // namespace lavena
