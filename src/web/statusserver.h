#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "web/pageroutes.h"

namespace lavena {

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

// The owner's status page over HTTPS (libmicrohttpd with GnuTLS), served by `lavena --serve`, a
// process of its own with database connections of its own: the gate's process opens no listening
// socket. Every request reads; none changes the database or the settings.
//
// What a visitor can hold is bounded: each connection's memory (its request line, header lines and
// form), the connections of one address and of all, the time a whole request may take from its
// first byte to the end of the answer (a client sending a byte now and then is closed all the
// same), and the passwords being checked at once. A few event-loop threads serve every connection,
// so slow clients never keep the page from others. This is the HTTP side only: what a request is
// answered is worked out by PageRoutes (pageroutes.h) on answering threads of its own.
class StatusServer {
public:
    using Sources = PageSources;

    StatusServer(WebSettings settings, Sources sources);
    ~StatusServer();
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    // Loads the certificate, binds and starts serving; false with the reason when it cannot.
    bool start(QString* error);
    // The port it listens on (the one asked for, or the one the system gave for port 0).
    int port() const { return port_; }
    void stop();

    // Limits of what one visitor can hold.
    static constexpr int kHeadersSeconds = 8;  // from a connection's first byte to its request's last header
    static constexpr int kAnswerSeconds = 30;  // from the last header to the answer's last byte
    static constexpr int kConnectionsPerAddress = 16;
    static constexpr int kConnections = 512;
    static constexpr size_t kConnectionMemory = 16 * 1024;  // request line, headers and form together
    static constexpr size_t kLargestForm = 4096;

private:
    struct Server;
    WebSettings settings_;
    PageRoutes routes_;  // what each request is answered
    std::unique_ptr<Server> server_;
    int port_ = 0;
};

}  // namespace lavena
