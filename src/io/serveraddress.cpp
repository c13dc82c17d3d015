/*
 * Splits a settings text into host and port, falling back to given defaults.
 */
#include "io/serveraddress.h"

namespace lavena {

void parseServer(const QString& text, const QString& defaultHost, int defaultPort, QString* host, int* port) {
    const QString t = text.trimmed();
    *host = defaultHost;
    *port = defaultPort;
    if (t.isEmpty())
        return;
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    // "gate:8080" gives "gate" and 8080, while "gate:x" stays whole as host.
    const int p = colon > 0 ? t.mid(colon + 1).toInt(&ok) : 0;
    if (ok && p > 0 && p < 65536) {
        *host = t.left(colon);
        *port = p;
    } else {
        *host = t;
    }
}

}  // namespace lavena
