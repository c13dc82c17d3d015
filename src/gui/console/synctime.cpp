// The console's clock button: the machine's clock from a time server.

#include "gui/console/console.h"
#include "io/log.h"
#include "io/mailer.h"
#include "io/timeprotocol.h"

namespace lavena {

void TaForm1::btn_synctimeClick() {
    // Success and failure look alike: a gate without a time server works on its own clock.
    try {
        QString host;
        int port = 0;
        parseServer(settings_.read_setting(QStringLiteral("time"), QStringLiteral("server")),
                    QString::fromLatin1(kDefaultTimeServer), kTimeProtocolPort, &host, &port);
        const QDateTime utc =
            services_.fetchTime ? services_.fetchTime(host, port) : fetchServerTime(host, port);
        const QString from = host + QLatin1Char(':') + QString::number(port);
        if (!services_.clockSetter) {
            Log::line(QStringLiteral("clock not set: no clock setter"));
        } else if (services_.clockSetter->setUtc(utc)) {
            Log::line(QStringLiteral("clock set from ") + from + QStringLiteral(" to ") +
                      utc.toLocalTime().toString(Qt::ISODate));
        } else {
            Log::line(
                QStringLiteral("clock not set: the system refused (needs root or CAP_SYS_TIME), server ") +
                from);
        }
    } catch (const std::exception& e) {
        Log::line(QStringLiteral("clock not set: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace lavena
