#pragma once

#include <QString>
#include <optional>

#include "web/statusserver.h"

namespace lavena {

// `lavena --web-password`: asks twice for the owner's page password (without showing it on a
// terminal; two lines from a pipe), stores its salted slow hash in lavena.ini [web] password and
// makes the page's certificate if there is none. Returns the exit code.
int runWebPassword(int argc, char** argv);

// What the settings tab says of the owner's page: its address and its certificate's fingerprint, or
// how to switch it on (no settings: no password), or why it is not served.
QString webPageText(const std::optional<WebSettings>& web, bool serving, int port, const QString& why);

}  // namespace lavena
