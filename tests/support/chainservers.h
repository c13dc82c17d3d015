#pragma once

// The servers of a chain's tests and benchmarks: two sites and a head office, each a server of the
// tests' own (tests/store/pg_server.sh --as NAME, nested).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <optional>

#include "store/store.h"
#include "web/certificate.h"
#include "web/webaccess.h"

namespace lavena::test {

// One of the tests' servers, from the variables pg_server.sh --as NAME sets.
struct Server {
    QString host;
    int port = 0;
    QString password;
    QString ctl;

    static std::optional<Server> named(const char* name) {
        const QString address = qEnvironmentVariable((QByteArray("LAVENA_TEST_") + name).constData());
        if (address.isEmpty())
            return std::nullopt;
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        Server s;
        s.host = address.left(colon);
        s.port = address.mid(colon + 1).toInt();
        s.password = qEnvironmentVariable((QByteArray("LAVENA_TEST_") + name + "_PASSWORD").constData());
        s.ctl = qEnvironmentVariable((QByteArray("LAVENA_TEST_") + name + "_CTL").constData());
        return s;
    }
    DbServer database(const QString& name = QStringLiteral("lavena")) const {
        return DbServer{host, port, name, QStringLiteral("lavena"), password};
    }
    QString connection(int throughPort = 0) const {
        return QStringLiteral("host=%1 port=%2 dbname=lavena user=lavena password=%3")
            .arg(host)
            .arg(throughPort ? throughPort : port)
            .arg(password);
    }
    // "stop", "start", "freeze" or "thaw"; true when done.
    bool control(const QString& action) const {
        return QProcess::execute(QStringLiteral("bash"), {QStringLiteral("-c"), ctl + QLatin1Char(' ') + action}) == 0;
    }
};

// A head office's installation in `folder`, as `lavena --serve` finds it there: lavena.ini naming the
// head office's server and the page's password (port chosen by the system, on 127.0.0.1), and the
// page's certificate. False when the settings file cannot be written.
inline bool writeHeadOffice(const QString& folder, const DbServer& office, const QString& pagePassword) {
    QFile ini(QDir(folder).filePath(QStringLiteral("lavena.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write(QStringLiteral("[db]\nserver=%1:%2\nname=lavena\nuser=lavena\npassword=%3\n"
                             "[web]\nport=0\nlisten=127.0.0.1\npassword=%4\n")
                  .arg(office.host)
                  .arg(office.port)
                  .arg(office.password, hashWebPassword(pagePassword))
                  .toUtf8());
    ini.close();
    makeWebCertificate(defaultWebCertificatePath(folder), defaultWebKeyPath(folder));
    return true;
}

}  // namespace lavena::test
