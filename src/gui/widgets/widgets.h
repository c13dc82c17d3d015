#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <stdexcept>

namespace lavena {

// Small helpers for the program's windows: their face, and their controls by object name.

QFont tahoma(int pixelSize, bool bold = false);

// Gives every control of a form that names a size in pixels (the form's dynamic property
// "fontPixelSize") the program's face at that size, bold where the form's font is bold. Designer
// fonts hold points only, and the forms were drawn in pixels. Parents before children, so a size
// reaches the children that name none, as a font set in code does.
void applyFormFonts(QWidget* form);

// Creates a child widget with an object name and a place.
template <class W, class... Args>
W* place(QWidget* parent, const char* name, int x, int y, int w, int h, Args&&... args) {
    W* widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// The control of a form by its object name, the name the form's .ui file gives it. A form without
// it is a fault of the program, not of the moment.
template <class W>
W* formControl(const QWidget* form, const char* name) {
    W* control = form->findChild<W*>(QString::fromLatin1(name));
    if (!control)
        throw std::logic_error(std::string("The form ") + form->objectName().toStdString() +
                               " has no control " + name);
    return control;
}

}  // namespace lavena
