/*
 * Wraps event delivery so that an exception escaping any handler reaches the error box, when
 * dialogs are set, rather than crossing the event loop.
 */
#include "gui/widgets/application.h"

#include <exception>

#include "gui/widgets/dialogs.h"

namespace lavena {

LavenaApplication::LavenaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool LavenaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (dialogs_)
            dialogs_->error(QString::fromUtf8(e.what()));
    } catch (...) {
        if (dialogs_)
            dialogs_->error(QStringLiteral("Unknown error"));
    }
    // Reached only after a catch: the event counts as unhandled.
    return false;
}

}  // namespace lavena
