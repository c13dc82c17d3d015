#pragma once

// The owner's page in its own process (`lavena --serve`), and what an attacker does to it from
// 127.0.0.x: header floods, slow clients, parallel logins, bad cookies, old TLS versions. Each
// attack reports what the attacker saw, counting a refusal only of a connection that got in and sent;
// whileAttacked() repeats one beside the gate's tickets and a logged-in owner's requests. For the
// attack test and its benchmark.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/inifile.h"
#include "support/pageload.h"
#include "web/pagestate.h"
#include "web/webaccess.h"

namespace lavena::test {

// One TLS connection from a chosen loopback address (the whole of 127.0.0.0/8 is this machine), with
// blocking sends and reads that give up after a few seconds. Certificates are not checked: the
// attacker does not care, and the owner's client is checked by the page's other tests.
//
// It keeps what the handshake showed of either side, so that a refusal is told from a connection that
// never got as far as asking: what this client offered (the version of its hello, the suites), and
// what the server sent back (any record at all, its handshake messages, its alert).
class TlsClient {
public:
    // version: 0 for what both sides can, or one TLS version (TLS1_VERSION … TLS1_3_VERSION) alone;
    // ciphers: the TLS 1.2 suites offered, in OpenSSL's words, or the library's own.
    TlsClient(int port, const std::string& from = "127.0.0.1", int version = 0, int readSeconds = 20,
              const char* ciphers = nullptr) {
        // A server that closes while this writes must not end the process.
        ::signal(SIGPIPE, SIG_IGN);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(quint16(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // As browsers do: the request is not held back until the handshake's last record is acknowledged.
        const int yes = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        timeval timeout{readSeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
            return;
        tcpConnected_ = true;
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (version) {
            // Old versions are offered only with the library's security level lowered.
            SSL_CTX_set_security_level(ctx_, 0);
            SSL_CTX_set_min_proto_version(ctx_, version);
            SSL_CTX_set_max_proto_version(ctx_, version);
        }
        if (ciphers)
            SSL_CTX_set_cipher_list(ctx_, ciphers);
        ssl_ = SSL_new(ctx_);
        SSL_set_msg_callback(ssl_, &TlsClient::onMessage);
        SSL_set_msg_callback_arg(ssl_, this);
        SSL_set_fd(ssl_, fd_);
        connected_ = SSL_connect(ssl_) == 1;
    }
    ~TlsClient() {
        if (ssl_)
            SSL_free(ssl_);
        if (ctx_)
            SSL_CTX_free(ctx_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // The TCP connection was made (the page accepted it, or its system did for it).
    bool tcpConnected() const { return tcpConnected_; }
    // The TLS handshake is done.
    bool connected() const { return connected_; }
    // The server ended the connection without sending a single TLS record: refused at its accept.
    bool closedUnheard() const { return tcpConnected_ && !connected_ && !serverSentRecord_; }

    // This client's hello as it went out: its version field (TLS1_VERSION …; 0 when no hello was
    // sent), whether it carried the list of versions TLS 1.3 adds, and the suites it offered.
    int helloVersion() const { return helloVersion_; }
    bool helloListsVersions() const { return helloListsVersions_; }
    const std::vector<uint16_t>& helloSuites() const { return helloSuites_; }
    // Of the suites offered, those that name a cipher (not a signal such as the renegotiation one), and
    // how many of them are AEAD.
    int namedSuites() const { return countSuites(false); }
    int aeadSuites() const { return countSuites(true); }
    // Handshake messages the server sent (its hello first), and the description of its alert (-1: none).
    int serverHandshakeMessages() const { return serverHandshakeMessages_; }
    int serverAlert() const { return serverAlert_; }

    // False once the server has closed or stopped reading.
    bool send(const std::string& bytes) {
        if (!connected_)
            return false;
        size_t written = 0;
        return SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) == 1 && written == bytes.size();
    }
    // What the server says until it closes, or until the answer's length is in, or the time is up.
    std::string answer() {
        std::string got;
        char buffer[16384];
        while (connected_) {
            size_t n = 0;
            if (SSL_read_ex(ssl_, buffer, sizeof buffer, &n) != 1)
                break;
            got.append(buffer, n);
            const size_t end = got.find("\r\n\r\n");
            const size_t length = got.find("Content-Length: ");
            if (end != std::string::npos && length != std::string::npos && length < end &&
                got.size() >= end + 4 + std::stoul(got.substr(length + 16)))
                break;
        }
        return got;
    }
    // The status of an answer, 0 for none.
    static int status(const std::string& answer) {
        return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
    }

private:
    static void onMessage(int written, int, int type, const void* data, size_t size, SSL*, void* self) {
        auto* c = static_cast<TlsClient*>(self);
        const auto* bytes = static_cast<const unsigned char*>(data);
        if (!written) {
            if (type == SSL3_RT_HEADER)
                c->serverSentRecord_ = true;
            else if (type == SSL3_RT_HANDSHAKE)
                ++c->serverHandshakeMessages_;
            else if (type == SSL3_RT_ALERT && size >= 2 && c->serverAlert_ < 0)
                c->serverAlert_ = bytes[1];
        } else if (type == SSL3_RT_HANDSHAKE && size > 0 && bytes[0] == SSL3_MT_CLIENT_HELLO) {
            c->readHello(bytes, size);
        }
    }
    // A ClientHello: type (1), length (3), version (2), random (32), session id, suites, compression
    // methods, extensions.
    void readHello(const unsigned char* hello, size_t size) {
        const auto u16 = [hello](size_t at) { return uint16_t(hello[at] << 8 | hello[at + 1]); };
        if (size < 39)
            return;
        helloVersion_ = u16(4);
        size_t at = 38;
        at += 1 + hello[at];  // session id
        if (at + 2 > size)
            return;
        const size_t suitesEnd = at + 2 + u16(at);
        for (at += 2; at + 2 <= suitesEnd && at + 2 <= size; at += 2)
            helloSuites_.push_back(u16(at));
        at = suitesEnd;
        if (at >= size)
            return;
        at += 1 + hello[at];  // compression methods
        if (at + 2 > size)
            return;
        const size_t extensionsEnd = std::min(size, at + 2 + u16(at));
        for (at += 2; at + 4 <= extensionsEnd; at += 4 + u16(at + 2)) {
            if (u16(at) == TLSEXT_TYPE_supported_versions)
                helloListsVersions_ = true;
        }
    }
    int countSuites(bool aeadOnly) const {
        int n = 0;
        for (const uint16_t suite : helloSuites_) {
            const unsigned char bytes[2] = {static_cast<unsigned char>(suite >> 8),
                                            static_cast<unsigned char>(suite & 0xff)};
            const SSL_CIPHER* cipher = ssl_ ? SSL_CIPHER_find(ssl_, bytes) : nullptr;
            const bool named = cipher && SSL_CIPHER_get_cipher_nid(cipher) != NID_undef;
            n += named && (!aeadOnly || SSL_CIPHER_is_aead(cipher)) ? 1 : 0;
        }
        return n;
    }

    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool tcpConnected_ = false;
    bool connected_ = false;
    int helloVersion_ = 0;
    bool helloListsVersions_ = false;
    std::vector<uint16_t> helloSuites_;
    bool serverSentRecord_ = false;
    int serverHandshakeMessages_ = 0;
    int serverAlert_ = -1;
};

// One request on a connection of its own; its status (0: no answer) and its body.
inline std::pair<int, std::string> request(int port, const std::string& text,
                                           const std::string& from = "127.0.0.1") {
    TlsClient client(port, from);
    if (!client.send(text))
        return {0, {}};
    const std::string got = client.answer();
    const size_t end = got.find("\r\n\r\n");
    return {TlsClient::status(got), end == std::string::npos ? std::string() : got.substr(end + 4)};
}

// Bytes as a form or an address carries them: letters and digits as they are, the rest "%XX".
inline std::string percentEncoded(const std::string& text) {
    std::string encoded;
    for (const unsigned char c : text) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += std::isalnum(c) ? std::string(1, char(c)) : std::string(hex);
    }
    return encoded;
}

inline std::string loginRequest(const std::string& password) {
    const std::string form = "password=" + percentEncoded(password);
    return "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
}

// The session cookie a right password gets, "" when none.
inline std::string logIn(int port, const std::string& password, const std::string& from = "127.0.0.1") {
    TlsClient client(port, from);
    client.send(loginRequest(password));
    const std::string got = client.answer();
    const size_t at = got.find("Set-Cookie: ");
    if (TlsClient::status(got) != 303 || at == std::string::npos)
        return {};
    return got.substr(at + 12, got.find(';', at) - at - 12);
}

inline std::string pageRequest(const std::string& path, const std::string& cookie) {
    // Appended piece by piece: GCC 12 warns of a bound it misreads in the chain of "+" once inlined.
    std::string request = "GET ";
    request += path;
    request += " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: ";
    request += cookie;
    request += "\r\nConnection: close\r\n\r\n";
    return request;
}

// `lavena --serve` beside a copy of lavena.ini's folder: the executable is copied into the
// installation's folder (it reads the lavena.ini beside itself) and runs in the given data folder.
class ServeProcess {
public:
    ServeProcess(const QString& exe, const QString& appDir, const QString& dataFolder,
                 const QString& password) {
        SettingsFile s(appDir);
        s.write_setting(QStringLiteral("web"), QStringLiteral("password"), hashWebPassword(password));
        s.write_setting(QStringLiteral("web"), QStringLiteral("port"), QStringLiteral("0"));
        s.write_setting(QStringLiteral("web"), QStringLiteral("listen"), QStringLiteral("127.0.0.1"));
        const QString copy = QDir(appDir).filePath(QStringLiteral("lavena"));
        QFile::remove(copy);
        QFile::copy(exe, copy);
        QFile::remove(pageStatePath(dataFolder));
        process_.setWorkingDirectory(dataFolder);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(copy, {QStringLiteral("--serve")});
        process_.waitForStarted(10000);
        for (int i = 0; i < 300 && port_ <= 0; ++i) {
            QThread::msleep(100);
            if (const std::optional<PageState> state = readPageState(dataFolder);
                state && state->pid == process_.processId())
                port_ = state->port;
        }
    }
    ~ServeProcess() { stop(); }
    int port() const { return port_; }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }
    // Stops it with SIGTERM, as the system does; its exit code.
    int stop() {
        if (process_.state() == QProcess::Running) {
            process_.terminate();
            if (!process_.waitForFinished(20000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    // A line of /proc/PID/status in kB ("VmHWM": the peak of its resident memory), or -1.
    qint64 statusKb(const char* name) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(name))
                return line.mid(int(qstrlen(name)) + 1).trimmed().split(' ').first().toLongLong();
        return -1;
    }

private:
    QProcess process_;
    int port_ = 0;
};

// A logged-in owner on "Сейчас" every quarter of a second, from 127.0.0.1, on a thread of its own:
// how long each answer took and how many did not come.
class OwnerWatch {
public:
    OwnerWatch(int port, std::string cookie) : port_(port), cookie_(std::move(cookie)) {
        thread_ = std::thread([this] { run(); });
    }
    ~OwnerWatch() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int served() const { return served_; }
    int failed() const { return failed_; }
    // Requests done, served or not.
    int answered() const { return answered_; }
    double longestMs() const { return longestMs_; }

private:
    void run() {
        while (!stopping_) {
            QElapsedTimer t;
            t.start();
            const auto [status, body] = request(port_, pageRequest("/", cookie_));
            const double ms = t.nsecsElapsed() / 1e6;
            if (status == 200 && body.find("<h1>Сейчас</h1>") != std::string::npos)
                ++served_;
            else
                ++failed_;
            ++answered_;
            longestMs_ = std::max(longestMs_.load(), ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    int port_;
    std::string cookie_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> served_{0};
    std::atomic<int> failed_{0};
    std::atomic<int> answered_{0};
    std::atomic<double> longestMs_{0};
};

// The attacks. Each runs to its end and says what it saw from the attacker's side. A connection
// counts as refused by the page only when it got through the handshake and sent what it was to send
// first: a page that refuses every connection at once refuses no attack.
struct FloodResult {
    qint64 linesSent = 0;  // header lines written before the server closed, all connections together
    int connected = 0;     // connections through the handshake that sent the request line and a first
                           // thousand header lines
    int refused = 0;       // of those, answered 431 or closed before all their lines were sent
    FloodResult& operator+=(const FloodResult& r) {
        linesSent += r.linesSent;
        connected += r.connected;
        refused += r.refused;
        return *this;
    }
};
// `connections` connections at once, each "GET /" followed by up to `lines` short header lines.
inline FloodResult headerFlood(int port, int connections, qint64 lines) {
    FloodResult result;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            TlsClient client(port, "127.0.0." + std::to_string(20 + c));
            qint64 sent = 0;
            std::string chunk;
            for (int i = 0; i < 1000; ++i)
                chunk += "X-Flood: b\r\n";
            if (client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"))
                while (sent < lines && client.send(chunk))
                    sent += 1000;
            const int status = TlsClient::status(client.answer());
            // The first thousand lines fit in what a connection may hold: a page that keeps its limit
            // takes them all before it refuses.
            const bool connected = client.connected() && sent >= 1000;
            std::lock_guard lock(mutex);
            result.linesSent += sent;
            result.connected += connected ? 1 : 0;
            result.refused += connected && (status == 431 || sent < lines) ? 1 : 0;
        });
    }
    for (std::thread& t : threads)
        t.join();
    return result;
}

struct SlowResult {
    int connections = 0;
    int connected = 0;        // through the handshake, with a first byte of the request sent
    int closed = 0;           // of those, closed by the server within `seconds`
    double longestHeldS = 0;  // until the server closed the slowest one
    int stillOpen = 0;        // after `seconds`
};
// `connections` clients from `addresses` addresses, each sending its request a byte every
// `gapMs`, for at most `seconds`.
inline SlowResult slowClients(int port, int connections, int addresses, int gapMs, int seconds) {
    SlowResult result;
    result.connections = connections;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            TlsClient client(port, "127.0.1." + std::to_string(1 + c % addresses));
            const std::string text =
                "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(10000, 'a');
            QElapsedTimer held;
            held.start();
            size_t sent = 0;
            bool open = client.connected();
            while (open && held.elapsed() < seconds * 1000) {
                open = client.send(std::string(1, text[sent % text.size()]));
                if (!open)
                    break;
                ++sent;
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            }
            const bool connected = client.connected() && sent > 0;
            std::lock_guard lock(mutex);
            result.longestHeldS = std::max(result.longestHeldS, held.elapsed() / 1000.0);
            result.connected += connected ? 1 : 0;
            result.closed += connected && !open ? 1 : 0;
            result.stillOpen += open ? 1 : 0;
        });
    }
    for (std::thread& t : threads)
        t.join();
    return result;
}

struct LoginResult {
    int checked = 0;  // answered "wrong password" (401 with its text): the password was checked
    int limited = 0;  // told to wait (429)
    int busy = 0;     // told the page is busy (503)
    int failed = 0;   // no answer, or another one
    int retried = 0;  // connections the page closed before sending a single TLS record, tried again
    LoginResult& operator+=(const LoginResult& r) {
        checked += r.checked;
        limited += r.limited;
        busy += r.busy;
        failed += r.failed;
        retried += r.retried;
        return *this;
    }
};

// One login with a wrong password from an address, counted into `result`. A connection the page
// closes before it sends a single TLS record was refused at its accept, which only the page's limits
// of connections do: it is tried again a moment later, up to ten times, and counted as retried.
// Whether a retry may happen at all is for the attack to say. Any other failure is no answer.
inline void wrongLogin(int port, const std::string& from, LoginResult& result) {
    constexpr int kAttempts = 10;
    for (int attempt = 1;; ++attempt) {
        TlsClient client(port, from);
        if (client.closedUnheard() && attempt < kAttempts) {
            ++result.retried;
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
            continue;
        }
        const std::string got = client.send(loginRequest("wrong-password")) ? client.answer() : std::string();
        const int status = TlsClient::status(got);
        (status == 401 && got.find("Неверный пароль") != std::string::npos ? result.checked
         : status == 429                                                   ? result.limited
         : status == 503                                                   ? result.busy
                                                                           : result.failed)++;
        return;
    }
}

// `total` logins with a wrong password, `parallel` at a time, spread over `addresses` addresses
// (network + 1, 2, …), each address's logins at once.
inline LoginResult parallelLogins(int port, int total, int parallel, int addresses,
                                  const std::string& network) {
    LoginResult result;
    std::mutex mutex;
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < parallel; ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < total; i = next++) {
                LoginResult one;
                wrongLogin(port, network + std::to_string(1 + i % addresses), one);
                std::lock_guard lock(mutex);
                result += one;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    return result;
}

// What the gate and the owner did while an attack went on.
struct Meanwhile {
    int rounds = 0;            // of the attack
    bool roundFailed = false;  // a round saw what it must not, and ended the attack
    int ticketsDuring = 0;     // tickets the gate had issued when the attack's last round ended
    int ownerDuring = 0;       // the owner's answers asked for after the attack began, in before it ended
    GateRun gate;              // every ticket, also those of the attack's last second
};

// An attack beside the gate and the owner: rounds of it on a thread of their own while the gate issues
// a ticket every 100 ms in this thread (its event loop turning), until the gate has issued `tickets`
// and the owner has had an answer that it asked for after the attack began. However short one round
// is, the attack is seen to go on beside both. A round that returns false ends it there.
inline Meanwhile whileAttacked(Gate& gate, FixedClock& clock, const OwnerWatch& owner, int tickets,
                               const std::function<bool()>& round) {
    static qint64 phones = 9400000000LL;
    Meanwhile m;
    std::atomic<int> issued{0};
    std::atomic<bool> done{false};
    std::thread attacker([&] {
        // An answer on its way as the attack begins comes in first; the one after it was asked for
        // during the attack.
        const int ownerBefore = owner.answered();
        do {
            ++m.rounds;
            if (!round()) {
                m.roundFailed = true;
                break;
            }
        } while (issued < tickets || owner.answered() < ownerBefore + 2);
        m.ticketsDuring = issued;
        m.ownerDuring = std::max(0, owner.answered() - ownerBefore - 1);
        done = true;
    });
    while (!done) {
        const GateRun run = runGate(gate, clock, 1, 100, phones);
        phones += 100;
        m.gate.tickets += run.tickets;
        m.gate.stored += run.stored;
        m.gate.printed += run.printed;
        m.gate.ticketMs.insert(m.gate.ticketMs.end(), run.ticketMs.begin(), run.ticketMs.end());
        m.gate.longestPauseMs = std::max(m.gate.longestPauseMs, run.longestPauseMs);
        issued = m.gate.tickets;
    }
    attacker.join();
    std::sort(m.gate.ticketMs.begin(), m.gate.ticketMs.end());
    return m;
}

}  // namespace lavena::test
