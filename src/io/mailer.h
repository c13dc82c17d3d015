#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "io/serveraddress.h"

namespace lavena {

// One mail (a report, an alert): who sends it to whom, over which server, its text and the files
// attached.
struct Mail {
    QString host;  // SMTP server with implicit TLS
    int port = 465;
    QString user;  // also the sender address
    QString password;
    QStringList recipients;
    QString subject;
    QDateTime date;
    QString body;             // the text of the mail (UTF-8), before any attachment; may be empty
    QStringList attachments;  // file paths; each is attached under its file name
    QString caFile;           // extra trusted certificates, besides the system's
    int connectTimeoutMs = 10000;
    int totalTimeoutMs = 60000;
};

struct MailResult {
    bool sent = false;
    QString error;   // why not, when not sent
    QString reason;  // the same for staff, in Russian, where the mailer itself knows it
};

// The default mail server; its port is 465.
inline constexpr const char* kDefaultMailServer = "smtp.yandex.ru";

// Addresses of a recipient list, separated by commas or semicolons; "Name <a@b>" gives a@b.
QStringList parseRecipients(const QString& text);

// An address fit for the envelope (the sender and each recipient): exactly one "@", no angle
// brackets and no control characters.
bool isEnvelopeAddress(const QString& address);

// Sends the mail over SMTP with implicit TLS (TLS 1.2 or later, the server's certificate and name
// checked) and AUTH LOGIN. Returns only when the server accepted the message, refused it, or a time
// limit ran out; never throws.
// An address that is not fit for the envelope sends nothing: the error is "неверный адрес <address>".
MailResult sendMail(const Mail& mail);

}  // namespace lavena
