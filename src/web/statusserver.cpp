#include "web/statusserver.h"

#include <httplib.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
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
const char* const kCookie = "lavena_session";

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

QString sessionToken(const httplib::Request& request) {
    const std::string cookies = request.get_header_value("Cookie");
    const std::string name = std::string(kCookie) + '=';
    size_t at = 0;
    while ((at = cookies.find(name, at)) != std::string::npos) {
        if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
            const size_t start = at + name.size();
            const size_t end = cookies.find(';', start);
            return QString::fromLatin1(cookies.substr(start, end == std::string::npos ? end : end - start))
                .trimmed();
        }
        at += name.size();
    }
    return {};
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
    if (page.port && *page.port >= 0 && *page.port <= 65535)
        web.port = *page.port;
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
            const QByteArray text = QByteArray::number(response.status) + " — такой страницы нет\n";
            response.set_content(text.constData(), size_t(text.size()), "text/plain; charset=utf-8");
        }
    });

    const auto loggedIn = [this](const httplib::Request& request) {
        return sessions_.isOpen(sessionToken(request), sources_.clock->now());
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
        if (sessions_.waitingUntil(address, now)) {
            sendPage(response, loginPage(QStringLiteral("Слишком много неверных паролей: подождите минуту.")),
                     429);
            return;
        }
        const QString password = QString::fromStdString(request.get_param_value("password"));
        if (!webPasswordMatches(settings_.passwordHash, password)) {
            sessions_.wrongGuess(address, now);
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
                                           std::to_string(WebSessions::kIdleSeconds)));
        redirect(response, "/");
    });

    https.Post("/logout", [this](const httplib::Request& request, httplib::Response& response) {
        sessions_.close(sessionToken(request));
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
