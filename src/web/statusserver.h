#pragma once

#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "io/printqueue.h"
#include "web/webaccess.h"

namespace lavena {

class Clock;
class SiteSettings;

// How the owner's page is served, from lavena.ini [web]; none while no password is set.
struct WebSettings {
    QString passwordHash;
    QString listen;  // address to listen on; all of this machine's IPv4 addresses by default
    int port = 8443;
    QString certificate;
    QString key;
    QStringList problems;  // values that could not be used, in words; what was taken instead
};
// From lavena.ini; a port that is no port number takes 8443, and problems says so.
std::optional<WebSettings> webSettings(const SiteSettings& settings, const QString& appDir);

// The owner's status page over HTTPS (cpp-httplib with OpenSSL), on threads of its own with database
// connections of its own: a request never waits for the gate's window, and the gate never waits for
// a browser. Every request reads; none changes the database or the settings. A few threads serve;
// when they are all busy and a short queue is full, the next connection waits in the system's
// backlog, so connections are bounded. Slow or silent clients are dropped after a few seconds.
class StatusServer {
public:
    struct Sources {
        QString appDir;      // lavena.ini, read afresh at every request
        QString dataFolder;  // the program's working folder: the outbox, a relative database path
        const Clock* clock = nullptr;
        std::function<PrinterState()> printer;  // the printer's state, asked from a server thread
    };

    StatusServer(WebSettings settings, Sources sources);
    ~StatusServer();
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    // Loads the certificate, binds and starts serving; false with the reason when it cannot.
    bool start(QString* error);
    // The port it listens on (the one asked for, or the one the system gave for port 0).
    int port() const { return port_; }
    void stop();

private:
    struct Server;
    WebSettings settings_;
    Sources sources_;
    WebSessions sessions_;
    QSemaphore hashing_{2};  // passwords checked at once
    std::unique_ptr<Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace lavena
