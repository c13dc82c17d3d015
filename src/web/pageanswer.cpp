// The page's answers: a page, a redirect, an error in words, and a body kept in a file of no name.

#include "web/pageanswer.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

namespace lavena {

namespace {

// Any status not listed gets the general phrase; error() still prints the number before it.
QByteArray errorText(int status) {
    switch (status) {
        case 400:
            return "неверный запрос";
        case 403:
            return "запрос пришёл с другой страницы";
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

}  // namespace

// The destructor runs when the last shared_ptr owner lets go. Closing that last descriptor is what
// makes the kernel free the unnamed file.
BodyFile::~BodyFile() {
    ::close(fd);
}

std::shared_ptr<BodyFile> unnamedBodyFile(const QStringList& folders) {
    for (const QString& folder : folders) {
        // O_TMPFILE opens the folder itself and creates a file with no name inside it. A folder
        // whose filesystem does not support this, or that cannot be written, fails here, and the
        // next folder is tried.
        const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return std::make_shared<BodyFile>(fd);
    }
    return nullptr;
}

PageAnswer PageAnswer::page(const QByteArray& html, int status) {
    PageAnswer a;
    a.status = status;
    a.body = html;
    return a;
}

PageAnswer PageAnswer::redirect(const char* to) {
    PageAnswer a;
    // Status 303 makes the browser follow with a GET, so a POSTed login or logout is not sent
    // again when the page is reloaded.
    a.status = 303;
    a.headers.emplace_back("Location", to);
    return a;
}

PageAnswer PageAnswer::error(int status) {
    PageAnswer a;
    a.status = status;
    a.type = "text/plain; charset=utf-8";
    // error(404) gives a plain-text body of 404, a dash, the phrase for that status and a newline.
    a.body = QByteArray::number(status) + " — " + errorText(status) + '\n';
    return a;
}

}  // namespace lavena
