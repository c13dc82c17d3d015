#include "domain/texts.h"

#include <cstdint>
#include <vector>

#include <QHash>
#include <memory>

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

QString controlsAsBlanks(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return out;
}

QString maskedPhones(const QString& text) {
    QString out = text;
    qsizetype i = 0;
    while (i < out.size()) {
        if (!out.at(i).isDigit()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < out.size() && out.at(end).isDigit())
            ++end;
        if (end - i >= 7) {
            for (qsizetype k = i + 1; k < end - 4; ++k)
                out[k] = QLatin1Char('*');
        }
        i = end;
    }
    return out;
}

QString oneLineName(const QString& text) {
    return trimBlanks(controlsAsBlanks(text));
}

QString sqlDate(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString sqlTime(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

namespace {

// Reads n decimal digits at position i; -1 when any of them is not a digit.
template <class Ch>
int digitsAt(const Ch* text, qsizetype i, int n) {
    int value = 0;
    for (int k = 0; k < n; ++k) {
        const auto c = static_cast<char16_t>(text[i + k]);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Read by hand: these run for every visit of every list, and Qt's format parser is slow.
template <class Ch>
QDate dateFrom(const Ch* t, qsizetype n) {
    if (n != 10 || t[4] != '-' || t[7] != '-')
        return {};
    const int y = digitsAt(t, 0, 4), m = digitsAt(t, 5, 2), d = digitsAt(t, 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return {};
    return QDate(y, m, d);  // invalid for a day that does not exist
}

template <class Ch>
QTime timeFrom(const Ch* t, qsizetype n) {
    if (n != 8 || t[2] != ':' || t[5] != ':')
        return {};
    const int h = digitsAt(t, 0, 2), m = digitsAt(t, 3, 2), s = digitsAt(t, 6, 2);
    if (h < 0 || m < 0 || s < 0 || !QTime::isValid(h, m, s))
        return {};
    return QTime(h, m, s);
}

}  // namespace

QDate parseSqlDate(const QString& text) {
    return dateFrom(text.utf16(), text.size());
}

QTime parseSqlTime(const QString& text) {
    return timeFrom(text.utf16(), text.size());
}

QDate parseSqlDate(const char* text, qsizetype size) {
    return text ? dateFrom(text, size) : QDate();
}

QTime parseSqlTime(const char* text, qsizetype size) {
    return text ? timeFrom(text, size) : QTime();
}

QString printedDate(const QDate& date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString shortDateText(const QDate& date, const QLocale& locale) {
    return date.isValid() ? locale.toString(date, QLocale::ShortFormat) : QString();
}

namespace {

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

// Kept for as long as the thread lives: a report writes a year's seconds, and its thread keeps
// them in well under a megabyte, each text made once.
struct TimeTexts::Cache {
    QLocale locale;
    QString format;
    QVector<QString> texts;             // by second of the day, once a text is asked for
    std::vector<std::uint32_t> bytesAt;  // by second: where its UTF-8 text's length byte is, plus one
    QByteArray bytes;                    // every UTF-8 text made: a length byte, then the text

    QString make(int second) const {
        return locale.toString(QTime::fromMSecsSinceStartOfDay(second * 1000), format);
    }
    const QString& text(int second) {
        if (texts.isEmpty())
            texts.resize(24 * 3600);
        QString& t = texts[second];
        if (t.isNull())
            t = make(second);
        return t;
    }
    QByteArrayView utf8(int second) {
        if (bytesAt.empty())
            bytesAt.resize(24 * 3600);
        std::uint32_t at = bytesAt[size_t(second)];
        if (at == 0) {
            QByteArray made = make(second).toUtf8();
            made.truncate(255);  // a time of day's text is a few characters in every locale
            at = std::uint32_t(bytes.size()) + 1;
            bytes.append(char(std::uint8_t(made.size())));
            bytes.append(made);
            bytesAt[size_t(second)] = at;
        }
        const char* text = bytes.constData() + at - 1;
        return QByteArrayView(text + 1, std::uint8_t(*text));
    }
};

TimeTexts::TimeTexts(const QLocale& locale) {
    // One cache per locale and thread (a test may change the default locale; a worker thread gets
    // its own), made on first use and kept.
    thread_local QHash<QString, std::shared_ptr<Cache>> caches;
    // Asked for at every ticket, mostly for the locale of the last time: that needs no format.
    thread_local Cache* last = nullptr;
    if (last && last->locale == locale) {
        cache_ = last;
        return;
    }
    const QString format = longTimeFormat(locale);
    std::shared_ptr<Cache>& c = caches[locale.bcp47Name() + QLatin1Char('|') + format];
    if (!c) {
        c = std::make_shared<Cache>(Cache{locale, format, {}, {}, {}});
    }
    cache_ = c.get();
    last = cache_;
}

const QString& TimeTexts::operator()(const QTime& time) const {
    static const QString none;
    if (!time.isValid())
        return none;
    return cache_->text(time.msecsSinceStartOfDay() / 1000);
}

QByteArrayView TimeTexts::utf8(const QTime& time) const {
    if (!time.isValid())
        return {};
    return cache_->utf8(time.msecsSinceStartOfDay() / 1000);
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
