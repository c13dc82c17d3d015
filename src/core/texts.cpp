#include "core/texts.h"

#include <cstdlib>
#include <optional>

namespace lavena {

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

QDate parseSqlDate(const QString& text) {
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

QTime parseSqlTime(const QString& text) {
    return QTime::fromString(text, QStringLiteral("HH:mm:ss"));
}

QString printedDate(const QDate& date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString shortDateText(const QDate& date, const QLocale& locale) {
    return date.isValid() ? locale.toString(date, QLocale::ShortFormat) : QString();
}

QString longTimeFormat(const QLocale& locale) {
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

QString longTimeText(const QTime& time, const QLocale& locale) {
    return time.isValid() ? locale.toString(time, longTimeFormat(locale)) : QString();
}

QTime parseLongTime(const QString& text, const QLocale& locale) {
    QTime t = locale.toTime(text, longTimeFormat(locale));
    if (!t.isValid())
        t = QTime::fromString(text, QStringLiteral("H:mm:ss"));
    return t;
}

int minutesBetween(const QTime& a, const QTime& b) {
    return std::abs(a.secsTo(b)) / 60;
}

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
