#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <stdexcept>
#include <string>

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

}  // namespace lavena::test
