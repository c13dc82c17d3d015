#include "io/mailreason.h"

#include <QRegularExpression>

namespace lavena {

QString mailFailureReason(const QString& error) {
    struct Rule {
        const char* pattern;  // matched without regard to case
        const char* reason;
    };
    // The first rule that matches wins: a refused login is also a failed "command", a time-out while
    // connecting also a failed connection.
    static const Rule rules[] = {
        {"timed? ?out|timeout", "сервер не ответил вовремя"},
        {"login denied|authentication|auth.*fail|\\b535\\b|\\b534\\b|\\b530\\b",
         "сервер не принял логин или пароль"},
        {"certificate|ssl peer|self[- ]signed|unable to get local issuer|CA cert",
         "сертификат сервера не заслуживает доверия"},
        {"rcpt|recipient|\\b550\\b|\\b551\\b|\\b553\\b|\\b554\\b", "сервер не принял адрес получателя"},
        {"resolve host|could not resolve|couldn't resolve|connect|connection refused|no "
         "route|unreachable|network",
         "сервер недоступен"},
        {"cannot attach|read file|couldn't open file", "не удалось прочитать файл отчёта"},
    };
    if (error.isEmpty())
        return QStringLiteral("неизвестная ошибка");
    if (error == QLatin1String("no recipient"))
        return QStringLiteral("не указан получатель");
    for (const Rule& r : rules) {
        const QRegularExpression re(QString::fromLatin1(r.pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(error).hasMatch())
            return QString::fromUtf8(r.reason);
    }
    return error;
}

}  // namespace lavena
