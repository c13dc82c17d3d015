#pragma once

#include <QDate>
#include <QString>

namespace lavena {

// The forms kept as PDF files where no printer took them (the folder "print" of the current
// directory). A ticket carries its customer's phone number, so the folder keeps an index of which
// file holds which number ("holders", the number's SHA-256 beside the file's name): a customer
// erased, or numbers past their retention, take their kept tickets along.
QString keptFormsFolder();

// Notes that a kept form holds a number; called as the form is written.
void noteKeptFormHolder(const QString& folder, const QString& file, const QString& holder);

// Removes the kept forms that hold the number, and their lines of the index; how many files went.
// Forms kept before the index was (none names their holder) stay.
int eraseKeptFormsOf(const QString& folder, const QString& holder);

// Removes the kept tickets written before a day (their names carry their date), indexed or not,
// and their lines of the index; how many files went.
int eraseKeptTicketsBefore(const QString& folder, const QDate& day);

}  // namespace lavena
