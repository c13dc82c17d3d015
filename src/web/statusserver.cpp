#include "web/statusserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "domain/charges.h"
#include "domain/clock.h"
#include "domain/texts.h"
#include "io/csvreport.h"
#include "io/inifile.h"
#include "io/log.h"
#include "io/outbox.h"
#include "print/printertexts.h"
#include "site/pagefigures.h"
#include "site/sitesettings.h"
#include "store/backup.h"
#include "store/chain.h"
#include "store/store.h"
#include "web/answering.h"
#include "web/certificate.h"
#include "web/statuspages.h"

namespace lavena {

namespace {

constexpr unsigned kServingThreads = 4;
// Threads that work out the answers: a password's hash or a year's period takes one of them, never an
// event loop's thread with the other connections it serves. Periods and their reports have threads
// of their own, so that they never keep the short pages waiting.
constexpr int kShortAnswerThreads = 3;
constexpr int kLongAnswerThreads = 3;
constexpr unsigned kIdleSeconds = 10;  // a kept-alive connection that says nothing for this long is closed
constexpr int kLongestPeriodDays = 3 * 366;
// A __Host- cookie: only this host over HTTPS, on every path, can set it.
const char* const kCookie = "__Host-lavena_session";
// TLS 1.2 and 1.3 only, whatever the system's configuration would allow.
const char* const kTlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

using SteadyClock = std::chrono::steady_clock;

// Each serving thread's own connection to the database, opened again when the settings name another.
struct ThreadStore {
    QString opened;  // what it was opened on
    std::unique_ptr<Store> store;
};
thread_local ThreadStore gThreadStore;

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

// The sites of the chain when this installation is a head office (its server keeps their copies),
// else none. Asked again at most every ten seconds by each serving thread; a server that did not
// answer is asked again after a minute, so that a site's page, which waits for its server anyway,
// does not wait for it twice on every request.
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

// Each serving thread's connection to a site's copy at the head office.
Store& siteCopy(const SiteSettings& settings, const QString& site) {
    thread_local std::map<QString, std::pair<QString, std::unique_ptr<Store>>> copies;
    const DbServer server = HeadOffice(*settings.databaseServer()).siteDatabase(site);
    const QString key = QStringList{server.address(), server.user, server.password}.join(QLatin1Char('\n'));
    auto& [opened, store] = copies[site];
    if (!store || opened != key) {
        store.reset();
        auto fresh = std::make_unique<Store>();
        fresh->open(server);
        store = std::move(fresh);
        opened = key;
    }
    return *store;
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

QString clientAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return QStringLiteral("?");
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

// A listening socket on an address and port of the settings (0: one the system chooses).
int listenOn(const QString& address, int port, QString* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const int looked =
        getaddrinfo(address.toLatin1().constData(), std::to_string(port).c_str(), &hints, &found);
    if (looked != 0 || !found) {
        *error = QStringLiteral("адрес %1 не IP-адрес этого компьютера").arg(address);
        return -1;
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool listening =
        fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 128) == 0;
    const int saved = errno;
    freeaddrinfo(found);
    if (!listening) {
        *error = QStringLiteral("адрес %1 порт %2 занят или недоступен: %3")
                     .arg(address)
                     .arg(port)
                     .arg(QString::fromLocal8Bit(std::strerror(saved)));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

int boundPort(int fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return -1;
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1 << 20);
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

// One request as the pages need it.
struct StatusServer::Request {
    std::string method;
    std::string path;
    QString address;
    QStringList sessionTokens;  // every session cookie it carries: a stray one placed first must not log the
                                // owner out
    std::map<std::string, std::string> query;
    std::string contentType;
    std::string form;  // the body, when it was a form
};

namespace {

// An answer's body kept in a file of no name, which is closed once the answer is sent or dropped.
struct BodyFile {
    explicit BodyFile(int fd) : fd(fd) {}
    ~BodyFile() { ::close(fd); }
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
    const int fd;
    qint64 size = 0;
};

// A file of no name that nobody else can open, in the first of the folders that takes one: the
// kernel frees it when its last descriptor closes. -1 when no folder takes one.
int unnamedFile(const QStringList& folders) {
    for (const QString& folder : folders) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

}  // namespace

struct StatusServer::Answer {
    int status = 200;
    QByteArray body;
    std::shared_ptr<const BodyFile> file;  // the body, when it is too long to hold in memory
    std::string type = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;

    static Answer page(const QByteArray& html, int status = 200) {
        Answer a;
        a.status = status;
        a.body = html;
        return a;
    }
    static Answer redirect(const char* to) {
        Answer a;
        a.status = 303;
        a.headers.emplace_back("Location", to);
        return a;
    }
    // What an error answer says: the status in words.
    static Answer error(int status) {
        Answer a;
        a.status = status;
        a.type = "text/plain; charset=utf-8";
        a.body = QByteArray::number(status) + " — " + errorText(status) + '\n';
        return a;
    }
};

// The daemon and what it holds: every connection with the moment by which its request must be
// done. A watch thread shuts down the sockets of those past it; the event loop then closes them.
struct StatusServer::Server {
    explicit Server(StatusServer& owner) : owner(owner) {}
    ~Server() {
        // Requests still waiting are answered "busy" at once; those being worked out finish. Every
        // suspended connection is resumed before the daemon stops, as MHD requires.
        answering.stop();
        {
            std::unique_lock lock(suspendedMutex);
            resumedWake.wait_for(lock, std::chrono::seconds(10), [this] { return suspended == 0; });
        }
        if (daemon)
            MHD_stop_daemon(daemon);  // closes the listening socket too
        else if (listening >= 0)
            ::close(listening);
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (watch.joinable())
            watch.join();
    }

    struct Held {
        int fd = -1;
        SteadyClock::time_point deadline;
    };

    // A request while it arrives, and its answer once a worker has it.
    struct Arriving {
        std::string body;
        bool tooLarge = false;
        bool asked = false;            // handed to a worker; the connection is suspended meanwhile
        std::optional<Answer> answer;  // set by the worker before it resumes the connection
    };

    // Hands the job of a suspended connection to the answering threads; false when they are
    // stopping (the connection is counted suspended either way, until resumed() says it is back).
    bool post(AnsweringThreads::Lane lane, std::function<void()> job) {
        {
            std::lock_guard lock(suspendedMutex);
            ++suspended;
        }
        return answering.post(lane, std::move(job));
    }

    // A suspended connection is back in its event loop with its answer.
    void resumed() {
        std::lock_guard lock(suspendedMutex);
        if (--suspended == 0)
            resumedWake.notify_all();
    }

    void setDeadline(MHD_Connection* connection, int seconds) {
        std::lock_guard lock(mutex);
        const auto found = held.find(connection);
        if (found != held.end())
            found->second.deadline = SteadyClock::now() + std::chrono::seconds(seconds);
    }

    void watchDeadlines() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            wake.wait_for(lock, std::chrono::milliseconds(250));
            const auto now = SteadyClock::now();
            for (auto& [connection, h] : held) {
                if (h.fd >= 0 && h.deadline <= now) {
                    // Neither read from nor written to any more: the event loop sees the end and
                    // closes the connection in its own thread.
                    ::shutdown(h.fd, SHUT_RDWR);
                    h.fd = -1;
                }
            }
        }
    }

    StatusServer& owner;
    MHD_Daemon* daemon = nullptr;
    int listening = -1;
    QByteArray certificate;  // PEM, NUL-terminated, kept while the daemon runs
    QByteArray key;
    std::mutex mutex;
    std::condition_variable wake;
    std::unordered_map<MHD_Connection*, Held> held;
    bool stopping = false;
    std::thread watch;
    std::mutex suspendedMutex;
    std::condition_variable resumedWake;
    int suspended = 0;  // connections handed to a worker and not back in their event loop yet
    AnsweringThreads answering{kShortAnswerThreads, kLongAnswerThreads};

    static void notice(void* cls, MHD_Connection* connection, void** socketContext,
                       MHD_ConnectionNotificationCode code);
    static void completed(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode);
    static MHD_Result handle(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* upload, size_t* uploadSize, void** context);
    static MHD_Result send(MHD_Connection* connection, const Answer& answer);
};

void StatusServer::Server::notice(void* cls, MHD_Connection* connection, void**,
                                  MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<Server*>(cls);
    std::lock_guard lock(server->mutex);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const int fd = info ? int(info->connect_fd) : -1;
        // An answer goes out in a few TLS records: none of them waits for the client's delayed
        // acknowledgement of the one before, which costs a kept-alive connection 40 ms a request.
        const int yes = 1;
        if (fd >= 0)
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        server->held[connection] = {fd, SteadyClock::now() + std::chrono::seconds(kHeadersSeconds)};
    } else {
        // Before the socket is closed: the watch never shuts down a number that names another socket.
        server->held.erase(connection);
    }
}

void StatusServer::Server::completed(void* cls, MHD_Connection* connection, void** context,
                                     MHD_RequestTerminationCode) {
    delete static_cast<Arriving*>(*context);
    *context = nullptr;
    // A kept-alive connection's next request is timed from here.
    static_cast<Server*>(cls)->setDeadline(connection, kHeadersSeconds);
}

MHD_Result StatusServer::Server::send(MHD_Connection* connection, const Answer& answer) {
    MHD_Response* response = nullptr;
    if (answer.file) {
        // MHD reads the file from its start as it sends, and closes its own descriptor after.
        const int fd = ::fcntl(answer.file->fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return MHD_NO;
        response = MHD_create_response_from_fd64(uint64_t(answer.file->size), fd);
        if (!response) {
            ::close(fd);
            return MHD_NO;
        }
    } else {
        response = MHD_create_response_from_buffer(
            size_t(answer.body.size()), const_cast<char*>(answer.body.constData()), MHD_RESPMEM_MUST_COPY);
        if (!response)
            return MHD_NO;
    }
    // Pages that say the state of the wash now: never kept by a browser or a proxy, never framed.
    static const std::pair<const char*, const char*> always[] = {
        {"Content-Security-Policy",
         "default-src 'none'; style-src 'self'; img-src 'self' data:; form-action 'self'; frame-ancestors "
         "'none'; base-uri 'none'"},
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Strict-Transport-Security", "max-age=31536000"},
    };
    for (const auto& [name, value] : always)
        MHD_add_response_header(response, name, value);
    MHD_add_response_header(response, "Content-Type", answer.type.c_str());
    for (const auto& [name, value] : answer.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, unsigned(answer.status), response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result StatusServer::Server::handle(void* cls, MHD_Connection* connection, const char* url,
                                        const char* method, const char*, const char* upload,
                                        size_t* uploadSize, void** context) {
    auto* server = static_cast<Server*>(cls);
    auto* arriving = static_cast<Arriving*>(*context);
    if (!arriving) {
        // The headers are in: the answer must be done within its own time.
        server->setDeadline(connection, kAnswerSeconds);
        arriving = new Arriving;
        *context = arriving;
        // A body larger than any form is refused before it is read.
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
        if (length && std::strtoull(length, nullptr, 10) > kLargestForm)
            return send(connection, Answer::error(413));
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        if (arriving->body.size() + *uploadSize > kLargestForm)
            arriving->tooLarge = true;
        else
            arriving->body.append(upload, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    if (arriving->answer) {
        // Back from the worker, in the connection's own event loop.
        server->resumed();
        return send(connection, *arriving->answer);
    }
    if (arriving->asked)
        return MHD_YES;  // not resumed yet

    Answer answer;
    if (arriving->tooLarge) {
        answer = Answer::error(413);
    } else {
        Request request;
        request.method = method;
        request.path = url;
        request.address = clientAddress(connection);
        MHD_get_connection_values(
            connection, MHD_COOKIE_KIND,
            [](void* tokens, MHD_ValueKind, const char* name, const char* value) {
                auto* list = static_cast<QStringList*>(tokens);
                if (name && value && std::strcmp(name, kCookie) == 0 && list->size() < 16)
                    list->append(QString::fromLatin1(value).trimmed());
                return MHD_YES;
            },
            &request.sessionTokens);
        MHD_get_connection_values(
            connection, MHD_GET_ARGUMENT_KIND,
            [](void* query, MHD_ValueKind, const char* name, const char* value) {
                if (name)
                    static_cast<std::map<std::string, std::string>*>(query)->emplace(name,
                                                                                     value ? value : "");
                return MHD_YES;
            },
            &request.query);
        const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Type");
        request.contentType = type ? type : "";
        request.form = std::move(arriving->body);
        // Worked out by a worker while the connection waits, suspended, outside its event loop; the
        // worker resumes it with the answer. The connection stays open until then: MHD closes a
        // suspended one only once it is resumed.
        arriving->asked = true;
        MHD_suspend_connection(connection);
        const AnsweringThreads::Lane lane = request.path == "/period" || request.path == "/period.csv"
                                                ? AnsweringThreads::Lane::Long
                                                : AnsweringThreads::Lane::Short;
        const bool posted = server->post(lane, [server, connection, arriving, request = std::move(request)] {
            Answer worked = Answer::error(503);
            try {
                if (!server->answering.stopping())
                    worked = server->owner.answer(request);
            } catch (const std::exception& e) {
                Log::line(QStringLiteral("web: request failed: ") + QString::fromUtf8(e.what()));
                worked = Answer::page(QByteArrayLiteral("Ошибка на сервере"), 500);
            }
            arriving->answer = std::move(worked);
            MHD_resume_connection(connection);
        });
        if (!posted) {
            // The page is stopping: "busy", sent from the event loop once the connection is back.
            arriving->answer = Answer::error(503);
            MHD_resume_connection(connection);
        }
        return MHD_YES;
    }
    return send(connection, answer);
}

StatusServer::StatusServer(WebSettings settings, Sources sources)
    : settings_(std::move(settings)), sources_(std::move(sources)) {}

StatusServer::~StatusServer() {
    stop();
}

void StatusServer::stop() {
    server_.reset();
}

bool StatusServer::start(QString* error) {
    auto server = std::make_unique<Server>(*this);
    // GnuTLS takes the PEM texts NUL-terminated.
    server->certificate = readWhole(settings_.certificate);
    server->key = readWhole(settings_.key);
    if (server->certificate.isEmpty() || server->key.isEmpty()) {
        *error =
            QStringLiteral("сертификат %1 или ключ %2 не читается").arg(settings_.certificate, settings_.key);
        return false;
    }
    server->listening = listenOn(settings_.listen, settings_.port, error);
    if (server->listening < 0)
        return false;
    port_ = boundPort(server->listening);
    server->daemon =
        MHD_start_daemon(MHD_USE_TLS | MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME,  //
                         0, nullptr, nullptr, &Server::handle, server.get(),                      //
                         MHD_OPTION_LISTEN_SOCKET, server->listening,                             //
                         MHD_OPTION_THREAD_POOL_SIZE, kServingThreads,                            //
                         MHD_OPTION_CONNECTION_LIMIT, unsigned(kConnections),                     //
                         MHD_OPTION_PER_IP_CONNECTION_LIMIT, unsigned(kConnectionsPerAddress),    //
                         MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,                   //
                         MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,                             //
                         MHD_OPTION_HTTPS_MEM_CERT, server->certificate.constData(),              //
                         MHD_OPTION_HTTPS_MEM_KEY, server->key.constData(),                       //
                         MHD_OPTION_HTTPS_PRIORITIES, kTlsPriorities,                             //
                         MHD_OPTION_NOTIFY_CONNECTION, &Server::notice, server.get(),             //
                         MHD_OPTION_NOTIFY_COMPLETED, &Server::completed, server.get(),           //
                         MHD_OPTION_END);
    if (!server->daemon) {
        *error = QStringLiteral("сертификат %1 или ключ %2 не подходит для TLS")
                     .arg(settings_.certificate, settings_.key);
        return false;
    }
    server->watch = std::thread([s = server.get()] { s->watchDeadlines(); });
    server_ = std::move(server);
    Log::line(QStringLiteral("web: status page on https://%1:%2/").arg(settings_.listen).arg(port_));
    return true;
}

bool StatusServer::loggedIn(const Request& request) {
    const QDateTime now = sources_.clock->now();
    return std::any_of(request.sessionTokens.begin(), request.sessionTokens.end(),
                       [this, &now](const QString& token) { return sessions_.isOpen(token, now); });
}

StatusServer::Answer StatusServer::answer(const Request& request) {
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    const std::string& path = request.path;
    const bool known = path == "/" || path == "/style.css" || path == "/period" || path == "/period.csv" ||
                       path == "/login" || path == "/logout";
    if (!known)
        return Answer::error(404);
    const bool forms = path == "/login" || path == "/logout";
    if ((forms && !post) || (!forms && !get)) {
        Answer a = Answer::error(405);
        a.headers.emplace_back("Allow", forms ? "POST" : "GET, HEAD");
        return a;
    }

    if (path == "/style.css") {
        Answer a = Answer::page(pageStyle());
        a.type = "text/css; charset=utf-8";
        return a;
    }
    if (path == "/login")
        return logIn(request);
    if (path == "/logout") {
        for (const QString& token : request.sessionTokens)
            sessions_.close(token);
        Answer a = Answer::redirect("/");
        a.headers.emplace_back(
            "Set-Cookie", std::string(kCookie) + "=; Path=/; Secure; HttpOnly; SameSite=Strict; Max-Age=0");
        return a;
    }
    if (!loggedIn(request))
        return path == "/" ? Answer::page(loginPage()) : Answer::redirect("/");
    const SiteSettings settings(sources_.appDir);  // lavena.ini as saved, read afresh
    const QStringList sites = chainSites(settings);
    if (path == "/")
        return Answer::page(sites.isEmpty() ? nowPage(nowStatus()) : chainPage(settings));

    // The period asked for, the current month by default; at most three years. A date that is no
    // date is a bad request, not silently another period.
    const QDate today = sources_.clock->now().date();
    QDate first(today.year(), today.month(), 1);
    QDate last = today;
    for (auto [name, date] : {std::pair{"from", &first}, std::pair{"to", &last}}) {
        const auto given = request.query.find(name);
        if (given == request.query.end() || given->second.empty())
            continue;
        *date = QDate::fromString(QString::fromStdString(given->second), Qt::ISODate);
        if (!date->isValid())
            return Answer::error(400);
    }
    if (first.daysTo(last) > kLongestPeriodDays)
        first = last.addDays(-kLongestPeriodDays);
    // At a head office, one site of the chain or all of them; only a site of the chain is read.
    QString site;
    if (const auto given = request.query.find("site"); given != request.query.end())
        site = QString::fromStdString(given->second);
    if (!site.isEmpty() && !sites.contains(site))
        return Answer::error(404);

    if (path == "/period") {
        if (!sites.isEmpty()) {
            return Answer::page(periodPage(readChainPeriodStatus(
                first, last, sites, site,
                [&](const QString& name) -> const Store& { return siteCopy(settings, name); })));
        }
        const PeriodStatus status = readPeriodStatus(
            first, last, [&]() -> const Store& { return storeFor(settings, sources_.dataFolder); });
        if (!status.error.isEmpty())
            gThreadStore.store.reset();
        return Answer::page(periodPage(status));
    }
    // A head office's report is of one site, as that site would write it.
    if (!sites.isEmpty() && site.isEmpty())
        return Answer::page(
            QStringLiteral("Выберите сайт: отчёт CSV составляется для одного сайта.").toUtf8(), 400);

    // A year's report runs to tens of megabytes, and several owners may ask at once: it is written to
    // a file of no name and sent from there, so the page's process stays small. Held in memory only
    // where no folder takes such a file.
    Answer a;
    const int fd = unnamedFile({QDir::tempPath(), sources_.dataFolder});
    std::shared_ptr<BodyFile> file = fd >= 0 ? std::make_shared<BodyFile>(fd) : nullptr;
    QFile onDisk;
    QBuffer inMemory;
    QIODevice* csv = &inMemory;
    if (file && onDisk.open(file->fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        csv = &onDisk;
    else
        inMemory.open(QIODevice::WriteOnly);
    try {
        writeVisitReport(*csv,
                         site.isEmpty() ? storeFor(settings, sources_.dataFolder) : siteCopy(settings, site),
                         first, last);
        if (csv == &onDisk && !onDisk.flush())
            throw ReportNotWritten(onDisk.errorString().toStdString());
    } catch (const std::exception& e) {
        gThreadStore.store.reset();
        return Answer::page(
            QStringLiteral("Отчёт не составлен: %1").arg(QString::fromUtf8(e.what())).toUtf8(), 503);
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
                               periodReportName(first, last).toStdString() + '"');
    return a;
}

StatusServer::Answer StatusServer::logIn(const Request& request) {
    const QString& address = request.address;
    const QDateTime now = sources_.clock->now();
    // Counted before the slow hash, so that parallel logins from one address get no more tries.
    if (sessions_.beginGuess(address, now))
        return Answer::page(loginPage(QStringLiteral("Слишком много неверных паролей: подождите минуту.")),
                            429);
    // A few hashes at a time, never waited for: logins from many addresses cannot take every
    // serving thread and every core.
    if (!hashing_.tryAcquire(1)) {
        sessions_.endGuess(address, now, true);  // not checked: not counted
        return Answer::page(loginPage(QStringLiteral("Страница занята: попробуйте войти ещё раз.")), 503);
    }
    // The password of the login form only, never from the address, which browsers, proxies and
    // logs keep.
    const bool form = request.contentType.rfind("application/x-www-form-urlencoded", 0) == 0;
    const std::optional<QString> password = form ? formValue(request.form, "password") : std::nullopt;
    const bool right = password && webPasswordMatches(settings_.passwordHash, *password);
    hashing_.release();
    sessions_.endGuess(address, now, right);
    if (!right) {
        Log::line(QStringLiteral("web: wrong password from %1").arg(address));
        if (sessions_.waitingUntil(address, now))
            Log::line(QStringLiteral("web: %1 waits a minute after %2 wrong passwords")
                          .arg(address)
                          .arg(WebSessions::kWrongGuesses));
        return Answer::page(loginPage(QStringLiteral("Неверный пароль.")), 401);
    }
    const QString token = sessions_.open(now);
    Log::line(QStringLiteral("web: logged in from %1").arg(address));
    Answer a = Answer::redirect("/");
    a.headers.emplace_back("Set-Cookie", std::string(kCookie) + '=' + token.toStdString() +
                                             "; Path=/; Secure; HttpOnly; SameSite=Strict; Max-Age=" +
                                             std::to_string(WebSessions::kLifetimeSeconds));
    return a;
}

QByteArray StatusServer::chainPage(const SiteSettings& settings) {
    const QDateTime now = sources_.clock->now();
    const ChainStatus status =
        readChainStatus(*settings.databaseServer(), now,
                        [&](const ChainSite& site) -> Store& { return siteCopy(settings, site.name); });
    return lavena::chainPage(status.chain, now, status.error);
}

NowStatus StatusServer::nowStatus() {
    const SiteSettings settings(sources_.appDir);  // lavena.ini as saved, read afresh
    const NowStatus now = readNowStatus(
        settings, sources_.dataFolder, sources_.clock->now(),
        [&]() -> Store& { return storeFor(settings, sources_.dataFolder); }, sources_.printer);
    if (!now.databaseOk)
        gThreadStore.store.reset();  // opened afresh at the next request
    return now;
}

}  // namespace lavena
