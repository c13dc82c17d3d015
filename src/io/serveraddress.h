#pragma once

#include <QString>

namespace lavena {

// A server as the settings file names it, "host" or "host:port"; empty text gives the defaults,
// and a port that is not a number from 1 to 65535 counts as part of the host name.
void parseServer(const QString& text, const QString& defaultHost, int defaultPort, QString* host, int* port);

}  // namespace lavena
