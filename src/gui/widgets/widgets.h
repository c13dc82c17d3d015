#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace lavena {

// Small helpers for laying windows out in pixels, as the forms were drawn.

QFont tahoma(int pixelSize, bool bold = false);

// Creates a child widget with an object name and a place.
template <class W, class... Args>
W* place(QWidget* parent, const char* name, int x, int y, int w, int h, Args&&... args) {
    W* widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// A label sized to its text.
QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, const QFont& font);

}  // namespace lavena
