#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <string>

#include "gui/console/reportstab.h"

namespace lavena::test {

// A control of a window by its object name, as a person finds it by its place: the windows keep
// their controls to themselves.
template <class W>
W* child(const QObject* window, const char* name) {
    W* found = window->findChild<W*>(QString::fromLatin1(name));
    if (!found)
        throw std::logic_error(std::string("no control ") + name + " in " +
                               window->objectName().toStdString());
    return found;
}

// The terminal's keypad: the digits 1 to 9 and 0.
inline QList<QPushButton*> keypadOf(const QObject* terminal) {
    QList<QPushButton*> keys;
    for (const char* name : {"SCButton1", "SCButton2", "SCButton3", "SCButton4", "SCButton6", "SCButton7",
                             "SCButton8", "SCButton9", "SCButton10", "SCButton11"}) {
        keys << child<QPushButton>(terminal, name);
    }
    return keys;
}

// A timer's tick, at once, as the event loop would deliver it.
inline void fire(QTimer* timer) {
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

// "Выбрать за период" clicked as a person would, and the period shown once it is read (in the
// background); false when it was not within the time.
inline bool selectPeriod(const QObject* console, int timeoutMs = 60000) {
    // Waits in the event loop for the signal itself, not by polling: the benchmarks time this.
    auto* tab = child<ReportsTab>(console, "ts3");
    QSignalSpy shown(tab, &ReportsTab::periodShown);
    child<QPushButton>(console, "SCButton11")->click();
    return !shown.isEmpty() || shown.wait(timeoutMs);
}

}  // namespace lavena::test
