#pragma once

// The owner's page in its own process (`lavena --serve`), and what an attacker does to it from
// 127.0.0.x: header floods, slow clients, parallel logins, bad cookies, old TLS versions. Each
// attack reports what the page's process held and how long a logged-in owner waited meanwhile.
// For the attack test and its benchmark.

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
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/inifile.h"
#include "web/pagestate.h"
#include "web/webaccess.h"

namespace lavena::test {

// One TLS connection from a chosen loopback address (the whole of 127.0.0.0/8 is this machine), with
// blocking sends and reads that give up after a few seconds. Certificates are not checked: the
// attacker does not care, and the owner's client is checked by the page's other tests.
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

    bool connected() const { return connected_; }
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
    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
};

// One request on a connection of its own; its status (0: no answer) and its body.
inline std::pair<int, std::string> request(int port, const std::string& text, const std::string& from = "127.0.0.1") {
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
    ServeProcess(const QString& exe, const QString& appDir, const QString& dataFolder, const QString& password) {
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
            if (const std::optional<PageState> state = readPageState(dataFolder); state && state->pid == process_.processId())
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
    std::atomic<double> longestMs_{0};
};

// The attacks. Each runs to its end and says what it saw from the attacker's side.
struct FloodResult {
    qint64 linesSent = 0;  // header lines the server took before it closed, all connections together
    int refused = 0;       // connections answered 431 or closed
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
            std::lock_guard lock(mutex);
            result.linesSent += sent;
            result.refused += status == 431 || status == 0 || sent < lines ? 1 : 0;
        });
    }
    for (std::thread& t : threads)
        t.join();
    return result;
}

struct SlowResult {
    int connections = 0;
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
            const std::string text = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(10000, 'a');
            QElapsedTimer held;
            held.start();
            size_t i = 0;
            bool open = client.connected();
            while (open && held.elapsed() < seconds * 1000) {
                open = client.send(std::string(1, text[i++ % text.size()]));
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            }
            std::lock_guard lock(mutex);
            result.longestHeldS = std::max(result.longestHeldS, held.elapsed() / 1000.0);
            result.stillOpen += open ? 1 : 0;
        });
    }
    for (std::thread& t : threads)
        t.join();
    return result;
}

struct LoginResult {
    int checked = 0;  // answered "wrong password" (401): the password was checked
    int limited = 0;  // told to wait (429)
    int busy = 0;     // told the page is busy (503)
    int failed = 0;   // no answer
    int retried = 0;  // connections closed by the page before the handshake was over, and tried again
};

// One login with a wrong password from an address: its status, 0 for none. An address holds only so
// many connections, and the page may free a closed connection's place only a moment after the close:
// a client that reconnects at once can find the place still taken and its new connection closed
// before the handshake is over. Such a connection is tried again a moment later; a login never
// answered after that has no status.
inline int wrongLogin(int port, const std::string& from, int& retried) {
    constexpr int kAttempts = 10;
    for (int attempt = 1;; ++attempt) {
        TlsClient client(port, from);
        if (client.connected() || attempt == kAttempts)
            return client.send(loginRequest("wrong-password")) ? TlsClient::status(client.answer()) : 0;
        ++retried;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
}

// `total` logins with a wrong password, `parallel` at a time, spread over `addresses` addresses
// (network + 1, 2, …), each address's logins at once.
inline LoginResult parallelLogins(int port, int total, int parallel, int addresses, const std::string& network) {
    LoginResult result;
    std::mutex mutex;
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < parallel; ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < total; i = next++) {
                int retried = 0;
                const int status = wrongLogin(port, network + std::to_string(1 + i % addresses), retried);
                std::lock_guard lock(mutex);
                result.retried += retried;
                (status == 401 ? result.checked
                 : status == 429 ? result.limited
                 : status == 503 ? result.busy
                                 : result.failed)++;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    return result;
}

}  // namespace lavena::test
