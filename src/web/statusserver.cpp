#include "web/statusserver.h"

#include <httplib.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "domain/charges.h"
#include "domain/clock.h"
#include "domain/texts.h"
#include "io/csvreport.h"
#include "io/inifile.h"
#include "io/log.h"
#include "io/outbox.h"
#include "print/printertexts.h"
#include "site/now.h"
#include "site/sitesettings.h"
#include "store/backup.h"
#include "store/store.h"
#include "web/certificate.h"
#include "web/statuspages.h"

namespace lavena {

namespace {

constexpr int kServingThreads = 4;
constexpr size_t kQueuedConnections = 16;
constexpr int kLongestPeriodDays = 3 * 366;
// A __Host- cookie: only this host over HTTPS, on every path, can set it.
const char* const kCookie = "__Host-lavena_session";

// cpp-httplib's pool of threads, bounded: when every thread is busy and the queue is full, the
// connection is served by the thread that accepts, which meanwhile accepts nothing; further
// connections wait in the system's backlog or are refused by it.
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool() {
        for (int i = 0; i < kServingThreads; ++i)
            threads_.emplace_back([this] { serve(); });
    }
    void enqueue(std::function<void()> task) override {
        {
            std::unique_lock lock(mutex_);
            if (queue_.size() < kQueuedConnections) {
                queue_.push_back(std::move(task));
                ready_.notify_one();
                return;
            }
        }
        task();
    }
    void shutdown() override {
        {
            std::unique_lock lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

private:
    void serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// Each serving thread's own connection to the database, opened again when the settings name another.
struct ThreadStore {
    QString opened;  // what it was opened on
    std::unique_ptr<Store> store;
};
thread_local ThreadStore gThreadStore;

QString databaseName(const SiteSettings& settings, const QString& dataFolder) {
    if (const std::optional<DbServer> server = settings.databaseServer())
        return QStringLiteral("сервер ") + server->address();
    return QDir(dataFolder).absoluteFilePath(settings.savedDatabasePath());
}

Store& storeFor(const SiteSettings& settings, const QString& dataFolder) {
    const QString name = databaseName(settings, dataFolder);
    if (!gThreadStore.store || gThreadStore.opened != name) {
        gThreadStore.store.reset();
        auto store = std::make_unique<Store>();
        if (const std::optional<DbServer> server = settings.databaseServer()) {
            store->open(*server);
        } else {
            // The page never makes a database: a file that is not there is reported.
            if (!QFileInfo(name).isFile())
                throw DbError("файл базы не найден");
            store->open(name);
        }
        gThreadStore.store = std::move(store);
        gThreadStore.opened = name;
    }
    return *gThreadStore.store;
}

QString lastCopyText(const SiteSettings& settings, const QString& dataFolder) {
    if (settings.databaseServer())
        return QStringLiteral("база на сервере: копию делает сервер");
    const QString newest = newestBackupIn(backupFolderOf(databaseName(settings, dataFolder)));
    if (newest.isEmpty())
        return QStringLiteral("копий нет");
    const QDateTime made = backupMadeAt(newest);
    return made.isValid() ? made.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : newest;
}

// Every session cookie the request carries: a stray one placed before the owner's must not log the
// owner out.
QStringList sessionTokens(const httplib::Request& request) {
    QStringList tokens;
    const std::string name = std::string(kCookie) + '=';
    for (size_t i = 0, n = request.get_header_value_count("Cookie"); i < n && tokens.size() < 16; ++i) {
        const std::string cookies = request.get_header_value("Cookie", i);
        size_t at = 0;
        while ((at = cookies.find(name, at)) != std::string::npos && tokens.size() < 16) {
            const size_t start = at + name.size();
            if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
                const size_t end = cookies.find(';', start);
                tokens << QString::fromLatin1(
                              cookies.substr(start, end == std::string::npos ? end : end - start))
                              .trimmed();
            }
            at = start;
        }
    }
    return tokens;
}

// The password of the login form: from the posted form only, never from the address, which
// browsers, proxies and logs keep.
QString postedPassword(const httplib::Request& request) {
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
        return {};
    httplib::Params form;
    httplib::detail::parse_query_text(request.body, form);
    const auto password = form.find("password");
    return password == form.end() ? QString() : QString::fromStdString(password->second);
}

// What an error answer says: the status in words, not always "no such page".
QByteArray errorText(int status) {
    switch (status) {
        case 400:
            return "неверный запрос";
        case 404:
            return "такой страницы нет";
        case 405:
            return "такой запрос здесь не принимается";
        case 413:
            return "запрос слишком велик";
        case 414:
            return "адрес слишком длинный";
        case 431:
            return "заголовки запроса слишком велики";
        default:
            return "запрос не выполнен";
    }
}

void sendPage(httplib::Response& response, const QByteArray& page, int status = 200) {
    response.status = status;
    response.set_content(page.constData(), size_t(page.size()), "text/html; charset=utf-8");
}

void redirect(httplib::Response& response, const char* to) {
    response.status = 303;
    response.set_header("Location", to);
}

QDate dateParameter(const httplib::Request& request, const char* name) {
    return request.has_param(name)
               ? QDate::fromString(QString::fromStdString(request.get_param_value(name)), Qt::ISODate)
               : QDate();
}

}  // namespace

std::optional<WebSettings> webSettings(const SiteSettings& settings, const QString& appDir) {
    const PageSettings page = settings.page();
    WebSettings web;
    web.passwordHash = page.passwordHash;
    if (web.passwordHash.isEmpty())
        return std::nullopt;
    web.listen = page.listen.isEmpty() ? QStringLiteral("0.0.0.0") : page.listen;
    if (page.port && *page.port >= 0 && *page.port <= 65535) {
        web.port = *page.port;
    } else if (!page.portText.isEmpty()) {
        web.problems << QStringLiteral("[web] port «%1» не номер порта от 1 до 65535; взят %2")
                            .arg(page.portText)
                            .arg(web.port);
    }
    web.certificate = page.certificate.isEmpty() ? defaultWebCertificatePath(appDir) : page.certificate;
    web.key = page.key.isEmpty() ? defaultWebKeyPath(appDir) : page.key;
    return web;
}

struct StatusServer::Server {
    Server(const WebSettings& s)
        : https(s.certificate.toLocal8Bit().constData(), s.key.toLocal8Bit().constData()) {}
    httplib::SSLServer https;
};

StatusServer::StatusServer(WebSettings settings, Sources sources)
    : settings_(std::move(settings)), sources_(std::move(sources)) {}

StatusServer::~StatusServer() {
    stop();
}

void StatusServer::stop() {
    if (server_)
        server_->https.stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
}

bool StatusServer::start(QString* error) {
    server_ = std::make_unique<Server>(settings_);
    httplib::SSLServer& https = server_->https;
    if (!https.is_valid()) {
        *error =
            QStringLiteral("сертификат %1 или ключ %2 не читается").arg(settings_.certificate, settings_.key);
        server_.reset();
        return false;
    }
    // TLS 1.2 at least, whatever the system's OpenSSL configuration would allow.
    SSL_CTX_set_min_proto_version(https.ssl_context(), TLS1_2_VERSION);
    https.new_task_queue = [] { return new BoundedPool; };
    https.set_read_timeout(5);
    https.set_write_timeout(5);
    https.set_keep_alive_timeout(5);
    https.set_keep_alive_max_count(50);
    https.set_payload_max_length(4096);
    // Pages that say the state of the wash now: never kept by a browser or a proxy, never framed.
    https.set_default_headers({
        {"Content-Security-Policy",
         "default-src 'none'; style-src 'self'; img-src 'self' data:; form-action 'self'; frame-ancestors "
         "'none'; base-uri 'none'"},
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Strict-Transport-Security", "max-age=31536000"},
    });
    https.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr e) {
            QString why = QStringLiteral("unknown");
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& caught) {
                why = QString::fromUtf8(caught.what());
            } catch (...) {
            }
            Log::line(QStringLiteral("web: request failed: ") + why);
            sendPage(response, QByteArrayLiteral("Ошибка на сервере"), 500);
        });
    https.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) {
            const QByteArray text = QByteArray::number(response.status) + " — " + errorText(response.status) + '\n';
            response.set_content(text.constData(), size_t(text.size()), "text/plain; charset=utf-8");
        }
    });

    const auto loggedIn = [this](const httplib::Request& request) {
        const QDateTime now = sources_.clock->now();
        const QStringList tokens = sessionTokens(request);
        return std::any_of(tokens.begin(), tokens.end(),
                           [this, &now](const QString& token) { return sessions_.isOpen(token, now); });
    };

    https.Get("/style.css", [](const httplib::Request&, httplib::Response& response) {
        const QByteArray css = pageStyle();
        response.set_content(css.constData(), size_t(css.size()), "text/css; charset=utf-8");
    });

    https.Get("/", [this, loggedIn](const httplib::Request& request, httplib::Response& response) {
        if (!loggedIn(request)) {
            sendPage(response, loginPage());
            return;
        }
        const SiteSettings settings(sources_.appDir);  // lavena.ini as saved, read afresh
        NowStatus now;
        now.at = sources_.clock->now();
        now.database = databaseName(settings, sources_.dataFolder);
        try {
            Store& store = storeFor(settings, sources_.dataFolder);
            // The work tab's figures, worked out by the same code from this thread's own connection,
            // with the posts as saved.
            VisitRows open;
            const NowFigures figures =
                NowService::read(store, int(store.latestPostsCount().value_or(0)), now.at, &open);
            now.posts = figures.posts;
            now.selfServiceFree = figures.selfServiceFree;
            now.operatorPostBusy = figures.inService.operatorPost > 0;
            for (qsizetype i = 0; i < open.size(); ++i) {
                now.inside.append({maskedPhone(open.phone(i)), open.timeIn(i),
                                   minutesBetween(open.timeIn(i), now.at.time()),
                                   open.postType(i) == OperatorPost});
            }
            now.takings = figures.cashTotal ? figures.cashTotal->toText()
                                            : QStringLiteral("не считается: цена не число");
            now.paid = figures.paid.text();
            now.database += QStringLiteral(": отвечает");
        } catch (const std::exception& e) {
            now.databaseOk = false;
            now.database += QStringLiteral(": ") + QString::fromUtf8(e.what());
            gThreadStore.store.reset();  // opened afresh at the next request
        }
        now.lastCopy = lastCopyText(settings, sources_.dataFolder);
        if (!settings.savedPrinting()) {
            now.printer = QStringLiteral("печать выключена");
        } else {
            const PrinterState printer = sources_.printer ? sources_.printer() : PrinterState{};
            now.printer = printerStatusText(printer);
            now.printerOk = printer.ready();
        }
        for (const OutboxEntry& e :
             Outbox(QDir(sources_.dataFolder).absoluteFilePath(Outbox::fileName())).waiting())
            now.outbox << QFileInfo(e.file).fileName() + QStringLiteral(": ") + e.reason;
        sendPage(response, nowPage(now));
    });

    https.Post("/login", [this](const httplib::Request& request, httplib::Response& response) {
        const QString address = QString::fromStdString(request.remote_addr);
        const QDateTime now = sources_.clock->now();
        // Counted before the slow hash, so that parallel logins from one address get no more tries.
        if (sessions_.beginGuess(address, now)) {
            sendPage(response, loginPage(QStringLiteral("Слишком много неверных паролей: подождите минуту.")),
                     429);
            return;
        }
        // A few hashes at a time: logins from many addresses cannot take every thread and every core.
        if (!hashing_.tryAcquire(1, 3000)) {
            sessions_.endGuess(address, now, true);  // not checked: not counted
            sendPage(response, loginPage(QStringLiteral("Страница занята: попробуйте войти ещё раз.")), 503);
            return;
        }
        const bool right = webPasswordMatches(settings_.passwordHash, postedPassword(request));
        hashing_.release();
        sessions_.endGuess(address, now, right);
        if (!right) {
            Log::line(QStringLiteral("web: wrong password from %1").arg(address));
            if (sessions_.waitingUntil(address, now))
                Log::line(QStringLiteral("web: %1 waits a minute after %2 wrong passwords")
                              .arg(address)
                              .arg(WebSessions::kWrongGuesses));
            sendPage(response, loginPage(QStringLiteral("Неверный пароль.")), 401);
            return;
        }
        const QString token = sessions_.open(now);
        Log::line(QStringLiteral("web: logged in from %1").arg(address));
        response.set_header("Set-Cookie", (std::string(kCookie) + '=' + token.toStdString() +
                                           "; Path=/; Secure; HttpOnly; SameSite=Strict; Max-Age=" +
                                           std::to_string(WebSessions::kLifetimeSeconds)));
        redirect(response, "/");
    });

    https.Post("/logout", [this](const httplib::Request& request, httplib::Response& response) {
        for (const QString& token : sessionTokens(request))
            sessions_.close(token);
        response.set_header("Set-Cookie",
                            std::string(kCookie) + "=; Path=/; Secure; HttpOnly; SameSite=Strict; Max-Age=0");
        redirect(response, "/");
    });

    // The period asked for, the current month by default; at most three years.
    const auto period = [this](const httplib::Request& request) {
        const QDate today = sources_.clock->now().date();
        QDate first = dateParameter(request, "from");
        QDate last = dateParameter(request, "to");
        if (!first.isValid())
            first = QDate(today.year(), today.month(), 1);
        if (!last.isValid())
            last = today;
        if (first.daysTo(last) > kLongestPeriodDays)
            first = last.addDays(-kLongestPeriodDays);
        return std::pair{first, last};
    };

    https.Get(
        "/period", [this, loggedIn, period](const httplib::Request& request, httplib::Response& response) {
            if (!loggedIn(request)) {
                redirect(response, "/");
                return;
            }
            PeriodStatus status;
            std::tie(status.first, status.last) = period(request);
            try {
                Store& store = storeFor(SiteSettings(sources_.appDir), sources_.dataFolder);
                const VisitRows rows = store.visitRowsLeftBetween(status.first, status.last, std::nullopt);
                status.charts = periodCharts(rows, status.first, status.last);
                status.posts = countPosts(rows);
                status.paid = store.paidLeftBetween(status.first, status.last).text();
            } catch (const std::exception& e) {
                status.error = QStringLiteral("Визиты не прочитаны: ") + QString::fromUtf8(e.what());
                gThreadStore.store.reset();
            }
            sendPage(response, periodPage(status));
        });

    https.Get("/period.csv", [this, loggedIn, period](const httplib::Request& request,
                                                      httplib::Response& response) {
        if (!loggedIn(request)) {
            redirect(response, "/");
            return;
        }
        const auto [first, last] = period(request);
        QBuffer csv;
        csv.open(QIODevice::WriteOnly);
        try {
            writeVisitReport(csv, storeFor(SiteSettings(sources_.appDir), sources_.dataFolder), first, last);
        } catch (const std::exception& e) {
            gThreadStore.store.reset();
            sendPage(response,
                     QStringLiteral("Отчёт не составлен: %1").arg(QString::fromUtf8(e.what())).toUtf8(), 503);
            return;
        }
        response.set_header("Content-Disposition",
                            "attachment; filename=\"" + periodReportName(first, last).toStdString() + '"');
        response.set_content(csv.data().constData(), size_t(csv.data().size()), "text/csv");
    });

    const std::string host = settings_.listen.toStdString();
    if (settings_.port == 0) {
        port_ = https.bind_to_any_port(host);
    } else {
        port_ = https.bind_to_port(host, settings_.port) ? settings_.port : -1;
    }
    if (port_ <= 0) {
        *error =
            QStringLiteral("адрес %1 порт %2 занят или недоступен").arg(settings_.listen).arg(settings_.port);
        server_.reset();
        return false;
    }
    thread_ = std::thread([this] { server_->https.listen_after_bind(); });
    Log::line(QStringLiteral("web: status page on https://%1:%2/").arg(settings_.listen).arg(port_));
    return true;
}

}  // namespace lavena
