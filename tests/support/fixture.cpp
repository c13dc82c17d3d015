#include "support/fixture.h"

#include "app/install.h"

namespace lavena::test {

Installation::Installation() { createInstallation(tmp_.path(), tmp_.path()); }

Services Installation::services(const QStringList& arguments) {
    Services s;
    s.appDir = dir();
    s.arguments = arguments;
    s.dialogs = &dialogs;
    s.clock = &clock;
    return s;
}

std::unique_ptr<Program> Installation::start(const QStringList& arguments) {
    return std::make_unique<Program>(services(arguments));
}

}  // namespace lavena::test
