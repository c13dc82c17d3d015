#pragma once

#include <QString>

namespace lavena {

// The program's log: one file in the data folder, limited in size, plus standard error for the
// journal. Lines say what happened at the gate so that a failed night can be read back the next
// morning: start and stop, error boxes, tickets, reports, mail, the clock.
//
// Nothing is written until open() is called, so code under test logs nowhere unless a test asks.
// A line never carries a phone number: runs of ten or more digits are masked before writing, as a
// net under the callers, who pass visit ids and never phones or passwords in the first place.
class Log {
public:
    static constexpr qint64 kDefaultMaxBytes = 1024 * 1024;

    // From now on lines go to the file at path (created 0640 when missing) and, with toStderr, to
    // standard error. When the file would grow beyond maxBytes it becomes path + ".1", replacing
    // the older one, and a new file is begun. Returns false when the file cannot be opened; lines
    // then still go to standard error.
    static bool open(const QString& path, qint64 maxBytes = kDefaultMaxBytes, bool toStderr = true);
    // Stops writing anywhere.
    static void close();

    // Writes one line, stamped with the local date and time.
    static void line(const QString& text);

    // The text as it would be written: line breaks as blanks, long digit runs masked.
    static QString clean(const QString& text);
};

}  // namespace lavena
