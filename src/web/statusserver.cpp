// The page's HTTP adapter, the one file that knows libmicrohttpd: TLS, the listening socket, the
// limits of connections and of their memory, every request's deadlines, and the hand-over of each
// request to the answering threads and of its answer back to its connection.

#include "web/statusserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <atomic>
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

#include "io/log.h"
#include "site/sitesettings.h"
#include "web/answering.h"
#include "web/certificate.h"

namespace lavena {

namespace {

constexpr unsigned kServingThreads = 4;
// Threads that work out the answers: a password's hash or a year's period takes one of them, never an
// event loop's thread with the other connections it serves. Periods and their reports have threads
// of their own, so that they never keep the short pages waiting.
constexpr int kShortAnswerThreads = 3;
constexpr int kLongAnswerThreads = 3;
constexpr unsigned kIdleSeconds = 10;  // a kept-alive connection that says nothing for this long is closed
// TLS 1.2 and 1.3 only, whatever the system's configuration would allow.
// Only the AEAD ciphers: TLS 1.2's CBC suites with their SHA-1 MACs are not offered.
const char* const kTlsPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:"
    "-MAC-ALL:+AEAD";

// What a connection may send before its first request is in, handshake and request together: the
// largest honest ClientHello (every extension, post-quantum key shares) is a few KiB, a request's
// headers and form at most 20 KiB. GnuTLS gathers a handshake message whole before it judges it, so
// without a bound a message that declares 16 MB is taken in whole by every connection that sends
// one; past this the connection is closed at once.
constexpr size_t kBytesBeforeRequest = 64 * 1024;

// What a connection has sent until its first request was in; read by the TLS session from the
// socket itself, so that nothing beyond the bound is ever read into memory.
struct Intake {
    int fd = -1;
    std::atomic<size_t> bytes = 0;
    std::atomic<bool> requested = false;
};

ssize_t pullBounded(gnutls_transport_ptr_t from, void* into, size_t size) {
    auto* intake = static_cast<Intake*>(from);
    if (!intake->requested) {
        const size_t read = intake->bytes;
        if (read >= kBytesBeforeRequest) {
            errno = ECONNRESET;
            return -1;
        }
        size = std::min(size, kBytesBeforeRequest - read);
    }
    const ssize_t n = ::recv(intake->fd, into, size, 0);
    if (n > 0)
        intake->bytes += size_t(n);
    return n;
}

// The session's transport is the intake from then on, for its writes too: a socket that the client
// closed must not end the process.
ssize_t pushToSocket(gnutls_transport_ptr_t to, const void* data, size_t size) {
    return ::send(static_cast<Intake*>(to)->fd, data, size, MSG_NOSIGNAL);
}

using SteadyClock = std::chrono::steady_clock;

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
        std::unique_ptr<Intake> intake;  // of a TLS connection
    };

    // A request while it arrives, and its answer once a worker has it.
    struct Arriving {
        std::string body;
        bool tooLarge = false;
        bool asked = false;                // handed to a worker; the connection is suspended meanwhile
        std::optional<PageAnswer> answer;  // set by the worker before it resumes the connection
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

    // The connection's first request is in: it may send what its requests need from now on.
    void requestArrived(MHD_Connection* connection) {
        std::lock_guard lock(mutex);
        const auto found = held.find(connection);
        if (found != held.end() && found->second.intake)
            found->second.intake->requested = true;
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
    static MHD_Result send(MHD_Connection* connection, const PageAnswer& answer);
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
        Held& held = server->held[connection];
        held = {fd, SteadyClock::now() + std::chrono::seconds(kHeadersSeconds), nullptr};
        // The TLS session is made with the connection, before its handshake's first byte is read: it
        // reads through the bound from here on.
        const MHD_ConnectionInfo* tls =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
        if (tls && tls->tls_session && fd >= 0) {
            held.intake = std::make_unique<Intake>();
            held.intake->fd = fd;
            const auto session = static_cast<gnutls_session_t>(tls->tls_session);
            gnutls_transport_set_ptr(session, held.intake.get());
            gnutls_transport_set_pull_function(session, &pullBounded);
            gnutls_transport_set_push_function(session, &pushToSocket);
        }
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

MHD_Result StatusServer::Server::send(MHD_Connection* connection, const PageAnswer& answer) {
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
                                        const char* method, const char* version, const char* upload,
                                        size_t* uploadSize, void** context) {
    auto* server = static_cast<Server*>(cls);
    auto* arriving = static_cast<Arriving*>(*context);
    if (!arriving) {
        // The headers are in: the answer must be done within its own time.
        server->setDeadline(connection, kAnswerSeconds);
        server->requestArrived(connection);
        arriving = new Arriving;
        *context = arriving;
        // A request whose length can be read two ways (two lengths, or a length and chunks) is
        // refused rather than read one way here and another by whatever stands before the page; an
        // HTTP/1.1 request names its host.
        struct Framing {
            int lengths = 0;
            bool chunked = false;
            bool host = false;
        } framing;
        MHD_get_connection_values(
            connection, MHD_HEADER_KIND,
            [](void* into, MHD_ValueKind, const char* name, const char*) {
                auto* f = static_cast<Framing*>(into);
                if (name && strcasecmp(name, "Content-Length") == 0)
                    ++f->lengths;
                else if (name && strcasecmp(name, "Transfer-Encoding") == 0)
                    f->chunked = true;
                else if (name && strcasecmp(name, "Host") == 0)
                    f->host = true;
                return MHD_YES;
            },
            &framing);
        const bool http11 = version && std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0;
        if (framing.lengths > 1 || (framing.lengths > 0 && framing.chunked) || (http11 && !framing.host))
            return send(connection, PageAnswer::error(400));
        // A body larger than any form is refused before it is read.
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
        if (length && std::strtoull(length, nullptr, 10) > kLargestForm)
            return send(connection, PageAnswer::error(413));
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

    PageAnswer answer;
    if (arriving->tooLarge) {
        answer = PageAnswer::error(413);
    } else {
        PageRequest request;
        request.method = method;
        request.path = url;
        request.address = clientAddress(connection);
        MHD_get_connection_values(
            connection, MHD_COOKIE_KIND,
            [](void* tokens, MHD_ValueKind, const char* name, const char* value) {
                auto* list = static_cast<QStringList*>(tokens);
                if (name && value && std::strcmp(name, kSessionCookie) == 0 && list->size() < 16)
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
        const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
        request.host = host ? host : "";
        const char* origin = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Origin");
        request.origin = origin ? origin : "";
        request.form = std::move(arriving->body);
        // Worked out by a worker while the connection waits, suspended, outside its event loop; the
        // worker resumes it with the answer. The connection stays open until then: MHD closes a
        // suspended one only once it is resumed.
        arriving->asked = true;
        MHD_suspend_connection(connection);
        const AnsweringThreads::Lane lane = PageRoutes::laneOf(request.path);
        const bool posted = server->post(lane, [server, connection, arriving, request = std::move(request)] {
            PageAnswer worked = PageAnswer::error(503);
            try {
                if (!server->answering.stopping())
                    worked = server->owner.routes_.answer(request);
            } catch (const std::exception& e) {
                Log::line(QStringLiteral("web: request failed: ") + QString::fromUtf8(e.what()));
                worked = PageAnswer::page(QByteArrayLiteral("Ошибка на сервере"), 500);
            }
            arriving->answer = std::move(worked);
            MHD_resume_connection(connection);
        });
        if (!posted) {
            // The page is stopping: "busy", sent from the event loop once the connection is back.
            arriving->answer = PageAnswer::error(503);
            MHD_resume_connection(connection);
        }
        return MHD_YES;
    }
    return send(connection, answer);
}

StatusServer::StatusServer(WebSettings settings, Sources sources)
    : settings_(std::move(settings)), routes_(settings_.passwordHash, std::move(sources)) {}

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

}  // namespace lavena
