/*
 * Converts dates, times and numbers to and from the texts the program stores, prints and shows.
 * Stored forms are fixed (yyyy-MM-dd, HH:mm:ss) and read back by hand checks of shape and digits,
 * leaving the day's or time's existence to QDate and QTime. Shown forms follow a locale, with the
 * zone removed from the long time format. Numbers pass only as plain, optionally signed digits.
 */
#include "core/texts.h"

#include <cstdlib>
#include <optional>

namespace lavena {

// Blank means any unit at or below U+0020, so control characters go too while a non-breaking space
// stays: "\t 7\n" gives "7".
QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= u' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

QString sqlDate(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString sqlTime(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

namespace {

// Reads n decimal digits at position i; -1 when any of them is not a digit.
int digitsAt(const QString& text, qsizetype i, int n) {
    // Callers check the length first, so i + n never passes the end of text.
    int value = 0;
    for (int k = 0; k < n; ++k) {
        const char16_t c = text.at(i + k).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

}  // namespace

// Read by hand: these run for every visit of every list, and Qt's format parser is slow.
QDate parseSqlDate(const QString& text) {
    if (text.size() != 10 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return {};
    // "2024-02-30" passes shape and digits as 2024, 2, 30; QDate then rejects the day.
    const int y = digitsAt(text, 0, 4), m = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return {};
    return QDate(y, m, d);  // invalid for a day that does not exist
}

QTime parseSqlTime(const QString& text) {
    if (text.size() != 8 || text.at(2) != QLatin1Char(':') || text.at(5) != QLatin1Char(':'))
        return {};
    const int h = digitsAt(text, 0, 2), m = digitsAt(text, 3, 2), s = digitsAt(text, 6, 2);
    // The digit check alone lets 24:00:00 or 12:60:00 through; QTime::isValid refuses them.
    if (h < 0 || m < 0 || s < 0 || !QTime::isValid(h, m, s))
        return {};
    return QTime(h, m, s);
}

QString printedDate(const QDate& date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString shortDateText(const QDate& date, const QLocale& locale) {
    return date.isValid() ? locale.toString(date, QLocale::ShortFormat) : QString();
}

namespace {

// "H:mm:ss (t)" becomes "H:mm:ss" and "HH:mm:ss t" becomes "HH:mm:ss", while a t inside quotes
// stays.
QString buildLongTimeFormat(const QLocale& locale) {
    // Drop the zone letters ('t') that stand outside quotes, with the brackets some locales put
    // around them ("H:mm:ss (t)"), then the blanks they leave behind.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        if (!quoted && (c == QLatin1Char('(') || c == QLatin1Char('['))) {
            const QChar close = c == QLatin1Char('(') ? QLatin1Char(')') : QLatin1Char(']');
            qsizetype j = i + 1;
            while (j < format.size() && format.at(j) == QLatin1Char('t'))
                ++j;
            if (j > i + 1 && j < format.size() && format.at(j) == close) {
                i = j;  // a bracket pair around the zone alone
                continue;
            }
        }
        out += c;
    }
    return out.simplified();
}

}  // namespace

QString longTimeFormat(const QLocale& locale) {
    return buildLongTimeFormat(locale);
}

QString longTimeText(const QTime& time, const QLocale& locale) {
    return TimeTexts(locale)(time);
}

TimeTexts::TimeTexts(const QLocale& locale) : locale_(locale), format_(longTimeFormat(locale)) {}

QString TimeTexts::operator()(const QTime& time) const {
    return time.isValid() ? locale_.toString(time, format_) : QString();
}

QTime parseLongTime(const QString& text, const QLocale& locale) {
    // Falls back to the fixed H:mm:ss form, so "9:05:00" still reads as 09:05.
    QTime t = locale.toTime(text, longTimeFormat(locale));
    if (!t.isValid())
        t = QTime::fromString(text, QStringLiteral("H:mm:ss"));
    return t;
}

int minutesBetween(const QTime& a, const QTime& b) {
    // Whole minutes either way, rounded down, with no wrap over midnight: 23:59 and 00:01 give
    // 1438.
    return std::abs(a.secsTo(b)) / 60;
}

// "", "+", " 5" and "1.0" give nothing; toLongLong refuses values beyond qint64, so
// "9223372036854775808" gives nothing too.
std::optional<qint64> parseWholeNumber(const QString& text) {
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text.at(k) < QLatin1Char('0') || text.at(k) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

}  // namespace lavena
