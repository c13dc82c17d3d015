#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QVector>
#include <optional>

namespace lavena {

// Removes leading and trailing blanks and control characters (everything up to and including the
// space character), as the program trims settings, phone numbers and descriptions.
QString trimBlanks(const QString& text);

// A name as one line, as a settings file can hold it: line breaks, tabs and other control characters
// become blanks, and blanks around it go. Tariff names are stored this way and compared this way.
QString oneLineName(const QString& text);
// The same without taking the blanks around it away: how a name reads back from the settings file,
// which holds line breaks as blanks. The current tariffs are found by their names compared this way,
// as written, so "Само " is not the tariff "Само".
QString controlsAsBlanks(const QString& text);
// The text with every phone number in it masked: a run of seven or more digits keeps its first
// digit and its last four ("8******4567"). For what is printed or shown where a customer's number
// has no business.
QString maskedPhones(const QString& text);

// Forms stored in the database: "YYYY-MM-DD" and "HH:MM:SS", 24 hours, two digits each.
QString sqlDate(const QDate& date);
QString sqlTime(const QTime& time);
// Reads those forms back; anything else gives an invalid value.
QDate parseSqlDate(const QString& text);
QTime parseSqlTime(const QString& text);
// The same on the UTF-8 bytes of a column, as the database hands them out.
QDate parseSqlDate(const char* text, qsizetype size);
QTime parseSqlTime(const char* text, qsizetype size);

// "DD.MM.YYYY" as printed on tickets and summaries.
QString printedDate(const QDate& date);

// How dates and times read from the database are shown: the locale's short date and its long time
// format without the time zone (Qt's long format ends in the zone name, which the program never shows).
QString shortDateText(const QDate& date, const QLocale& locale = QLocale());
QString longTimeFormat(const QLocale& locale = QLocale());
QString longTimeText(const QTime& time, const QLocale& locale = QLocale());
// The same for many times in a row. A day has 86,400 seconds and lists repeat them: each text is
// made once per locale and thread and kept for the program's life, shared by every TimeTexts.
class TimeTexts {
public:
    explicit TimeTexts(const QLocale& locale = QLocale());
    // Texts are shared: equal times give the same string.
    const QString& operator()(const QTime& time) const;
    // The same text as UTF-8 bytes, for writers that build bytes; valid until this thread's next call.
    QByteArrayView utf8(const QTime& time) const;

private:
    struct Cache;
    Cache* cache_;
};

// Reads a time shown in the long time format back, falling back to "HH:MM:SS"; invalid if neither fits.
QTime parseLongTime(const QString& text, const QLocale& locale = QLocale());

// Whole minutes between two times of day, from whole seconds and exact: 10:00:00 to 10:10:00 is 10,
// 10:00:30 to 10:05:10 is 4. The order of the two does not matter and dates play no part, so
// 23:50:00 to 00:10:00 counts 1420.
int minutesBetween(const QTime& a, const QTime& b);

// Whole number in a text as the program's integer conversions read it: optional sign and decimal
// digits, nothing else; blanks around it are not allowed.
std::optional<qint64> parseWholeNumber(const QString& text);

}  // namespace lavena
