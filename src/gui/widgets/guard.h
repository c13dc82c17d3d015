#pragma once

#include <QAbstractButton>
#include <exception>
#include <utility>

#include "gui/widgets/dialogs.h"

namespace lavena {

// Runs an event handler to its end or to its first failure. A failure is shown in the error box with
// its own message and ends only that handler: what it did before stays done and the program goes on.
// Failures are stopped here, at the edge of the handler, and never travel through Qt's event loop.
template <class F>
void runGuarded(Dialogs& dialogs, F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        dialogs.error(QString::fromUtf8(e.what()));
    } catch (...) {
        dialogs.error(QStringLiteral("Unknown error"));
    }
}

// Connects a button's click to a handler that runs guarded.
template <class Owner>
void onClick(QAbstractButton* button, Owner* owner, void (Owner::*handler)()) {
    QObject::connect(button, &QAbstractButton::clicked, owner,
                     [owner, handler]() { runGuarded(owner->dialogs(), [&]() { (owner->*handler)(); }); });
}

}  // namespace lavena
