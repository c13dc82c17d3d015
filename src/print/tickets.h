#pragma once

#include <QDateTime>
#include <QObject>

#include "print/layout.h"
#include "print/printer.h"

namespace lavena {

// A printed form that lives for the whole run: its captions stay as last set until set again.
class PrintedForm : public QObject {
    Q_OBJECT
public:
    PrintedForm(PrintOutput& output, Layout layout, QObject* parent = nullptr);

    void setCaption(const QString& label, const QString& text);
    QString caption(const QString& label) const;
    const Layout& layout() const { return layout_; }
    Layout& layout() { return layout_; }
    // Prints one copy on the program's printer; throws when it was not printed.
    PrintResult print();
    // A line of the program's own under the form's last caption (a bonus, what was paid): the title
    // band and the page grow by `room` mm while it has one, and are exactly the form's design
    // without. Empty text takes it away again.
    void setExtraLine(const QString& label, double top, double room, const QString& text);
    // Where this form is printed.
    PrintOutput& output() const { return output_; }

private:
    PrintOutput& output_;
    Layout layout_;
    double designTitleHeight_;
    double designPageLength_;
};

// The entry ticket, printed when a car enters.
class EntryTicket : public PrintedForm {
    Q_OBJECT
public:
    explicit EntryTicket(PrintOutput& output, QObject* parent = nullptr);
    static Layout design();
};

// The exit ticket, printed when a car leaves.
class ExitTicket : public PrintedForm {
    Q_OBJECT
public:
    explicit ExitTicket(PrintOutput& output, QObject* parent = nullptr);
    static Layout design();
};

// What an entry ticket says, as texts ready for the form.
struct EntryTicketFacts {
    QDateTime entry;
    QString phone;
    QString freeMinutes;
    QString price;      // per minute
    QString logo;       // empty: the form keeps the logo it shows
    QString bonusLine;  // the visits to the next bonus for regulars; empty without
};
void fillEntryTicket(PrintedForm& form, const EntryTicketFacts& facts);

// What an exit ticket says.
struct ExitTicketFacts {
    QDate exitDate;
    QString phone;
    QString entryTime;
    QString exitTime;
    QString minutes;
    QString freeMinutes;
    QString price;      // per minute
    QString amount;     // to pay
    QString logo;       // empty: the form keeps the logo it shows
    QString bonusLine;  // the bonus this visit earned; empty without
};
void fillExitTicket(PrintedForm& form, const ExitTicketFacts& facts);

// Marks a form as a second print of a ticket: "Копия" in the top right corner of its band.
void markCopy(Layout& layout);

}  // namespace lavena
