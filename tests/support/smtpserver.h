#pragma once

// The tests' own mail server (io/smtp_server.py): SMTP with implicit TLS on 127.0.0.1 and one fixed
// login. A test that uses it defines SMTP_SERVER as the script's path.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace lavena::test {

// The mail server of smtp_server.py, stopped again when the test ends.
class SmtpServer {
public:
    static inline const QString kLogin = QStringLiteral("gate@example.ru");
    static inline const QString kPassword = QStringLiteral("s3cret");

    explicit SmtpServer(const QString& login = kLogin) {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        // Connections to the second port are held silent for 20 s.
        process_.setArguments(
            {QStringLiteral(SMTP_SERVER), dir_.path(), login, kPassword, QStringLiteral("20")});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start();
        // The server names its port in a file once it serves; key generation takes a while on a
        // loaded machine.
        QFile portFile(dir_.filePath(QStringLiteral("port")));
        QDeadlineTimer deadline(60000);
        while (!portFile.exists() && !deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            QThread::msleep(50);
        }
        if (portFile.open(QIODevice::ReadOnly))
            port_ = portFile.readAll().trimmed().toInt();
    }
    ~SmtpServer() { stop(); }
    void stop() {
        process_.closeWriteChannel();  // the server ends when its input closes
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    int port() const { return port_; }
    QString silentAddress() const {
        return QStringLiteral("127.0.0.1:") +
               QString::fromLatin1(read(QStringLiteral("silent-port")).trimmed());
    }
    int messageCount() const {
        int n = 0;
        while (received(n + 1))
            ++n;
        return n;
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString certificate() const { return dir_.filePath(QStringLiteral("cert.pem")); }
    QByteArray message(int n) const { return read(QStringLiteral("%1.eml").arg(n)); }
    QJsonObject envelope(int n) const {
        return QJsonDocument::fromJson(read(QStringLiteral("%1.json").arg(n))).object();
    }
    bool received(int n) const { return QFile::exists(dir_.filePath(QStringLiteral("%1.eml").arg(n))); }
    qsizetype messages() const { return QDir(dir_.path()).entryList({QStringLiteral("*.eml")}).size(); }

private:
    QByteArray read(const QString& name) const {
        QFile f(dir_.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

// The body of a message's first part of this content type ("text/csv", "text/plain"), decoded from
// Base64.
inline QByteArray mimePart(const QByteArray& message, const QByteArray& contentType) {
    const qsizetype header = message.indexOf("Content-Type: " + contentType);
    if (header < 0)
        return {};
    const qsizetype start = message.indexOf("\r\n\r\n", header) + 4;
    const qsizetype end = message.indexOf("\r\n--", start);
    return QByteArray::fromBase64(message.mid(start, end - start).replace("\r\n", ""));
}

}  // namespace lavena::test
