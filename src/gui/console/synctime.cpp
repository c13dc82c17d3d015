// The console's clock button: the machine's clock from a time server.

#include "gui/console/console.h"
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
        if (services_.clockSetter)
            services_.clockSetter->setUtc(utc);
    } catch (const std::exception&) {
    }
}

}  // namespace lavena
