#pragma once

// The servers of a chain's tests and benchmarks: two sites and a head office, each a server of the
// tests' own (tests/store/pg_server.sh --as NAME, nested).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <optional>

#include "store/store.h"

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

}  // namespace lavena::test
