#pragma once

// What passes between the page's HTTP adapter and its routes: one request as the routes need it and
// the answer they give, knowing nothing of the HTTP library.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lavena {

// The session's cookie. A __Host- cookie: only this host over HTTPS, on every path, can set it.
inline constexpr char kSessionCookie[] = "__Host-lavena_session";

// One request as the pages need it.
struct PageRequest {
    std::string method;
    std::string path;
    QString address;
    QStringList sessionTokens;  // every session cookie it carries: a stray one placed first must not log the
                                // owner out
    std::map<std::string, std::string> query;
    std::string contentType;
    std::string form;    // the body, when it was a form
    std::string host;    // the Host header: the name the browser reached the page by
    std::string origin;  // the Origin header, when the browser sent one: the page the request came from
};

// An answer's body kept in a file of no name, which is closed once the answer is sent or dropped.
struct BodyFile {
    explicit BodyFile(int fd) : fd(fd) {}
    ~BodyFile();
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
    const int fd;
    qint64 size = 0;
};

// A file of no name that nobody else can open, in the first of the folders that takes one: the
// kernel frees it when its last descriptor closes. None when no folder takes one.
std::shared_ptr<BodyFile> unnamedBodyFile(const QStringList& folders);

struct PageAnswer {
    int status = 200;
    QByteArray body;
    std::shared_ptr<const BodyFile> file;  // the body, when it is too long to hold in memory
    std::string type = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;

    static PageAnswer page(const QByteArray& html, int status = 200);
    static PageAnswer redirect(const char* to);
    // What an error answer says: the status in words, not always "no such page".
    static PageAnswer error(int status);
};

}  // namespace lavena
