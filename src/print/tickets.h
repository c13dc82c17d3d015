#pragma once

#include <QObject>

#include "print/layout.h"

namespace lavena {

class PrintOutput;

// A printed form that lives for the whole run: its captions stay as last set until set again.
class PrintedForm : public QObject {
    Q_OBJECT
public:
    PrintedForm(PrintOutput& output, Layout layout, QObject* parent = nullptr);

    void setCaption(const QString& label, const QString& text);
    QString caption(const QString& label) const;
    const Layout& layout() const { return layout_; }
    Layout& layout() { return layout_; }
    // Prints one copy on the program's printer.
    void print();

private:
    PrintOutput& output_;
    Layout layout_;
};

// The entry ticket, printed when a car enters.
class TForm3 : public PrintedForm {
    Q_OBJECT
public:
    explicit TForm3(PrintOutput& output, QObject* parent = nullptr);
    static Layout design();
};

// The exit ticket, printed when a car leaves.
class TForm6 : public PrintedForm {
    Q_OBJECT
public:
    explicit TForm6(PrintOutput& output, QObject* parent = nullptr);
    static Layout design();
};

}  // namespace lavena
