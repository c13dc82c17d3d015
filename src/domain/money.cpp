#include "domain/money.h"

#include <limits>

namespace lavena {

namespace {

bool addOverflows(std::int64_t a, std::int64_t b, std::int64_t* out) {
    return __builtin_add_overflow(a, b, out);
}

}  // namespace

std::optional<Money> Money::parse(const QString& text, const QLocale& locale) {
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;

    const QString localePoint = locale.decimalPoint();
    qsizetype i = 0;
    bool negative = false;
    if (s.at(i) == QLatin1Char('-') || s.mid(i, locale.negativeSign().size()) == locale.negativeSign()) {
        negative = true;
        i += s.at(i) == QLatin1Char('-') ? 1 : locale.negativeSign().size();
    } else if (s.at(i) == QLatin1Char('+')) {
        ++i;
    }

    std::int64_t whole = 0;
    int wholeDigits = 0;
    std::int64_t fraction = 0;  // in ten-thousandths, before rounding
    int fractionDigits = 0;
    bool roundUp = false;
    bool seenPoint = false;
    for (; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            const int d = c.unicode() - '0';
            if (!seenPoint) {
                if (whole > (std::numeric_limits<std::int64_t>::max() / kScale - 9) / 10)
                    return std::nullopt;
                whole = whole * 10 + d;
                ++wholeDigits;
            } else {
                if (fractionDigits < 4) {
                    fraction = fraction * 10 + d;
                } else if (fractionDigits == 4) {
                    roundUp = d >= 5;
                }
                ++fractionDigits;
            }
        } else if (!seenPoint && (c == QLatin1Char('.') || s.mid(i, localePoint.size()) == localePoint)) {
            seenPoint = true;
            if (c != QLatin1Char('.'))
                i += localePoint.size() - 1;
        } else {
            return std::nullopt;
        }
    }
    if (wholeDigits == 0 && fractionDigits == 0)
        return std::nullopt;
    for (int k = fractionDigits; k < 4; ++k)
        fraction *= 10;

    std::int64_t units = whole * kScale + fraction + (roundUp ? 1 : 0);
    return fromUnits(negative ? -units : units);
}

Money Money::fromText(const QString& text, const QLocale& locale) {
    if (auto m = parse(text, locale))
        return *m;
    throw MoneyError(QStringLiteral("'%1' is not a valid number").arg(text).toStdString());
}

QString Money::toText(const QLocale& locale) const {
    // Work on the magnitude as unsigned so that the most negative value prints too.
    const bool negative = units_ < 0;
    const std::uint64_t magnitude =
        negative ? std::uint64_t(0) - static_cast<std::uint64_t>(units_) : static_cast<std::uint64_t>(units_);
    QString text = QString::number(magnitude / kScale);
    std::uint64_t fraction = magnitude % kScale;
    if (fraction != 0) {
        QString digits = QString::number(fraction).rightJustified(4, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += locale.decimalPoint() + digits;
    }
    return negative ? QStringLiteral("-") + text : text;
}

Money Money::operator+(Money other) const {
    std::int64_t out = 0;
    if (addOverflows(units_, other.units_, &out))
        throw MoneyError("Money overflow");
    return fromUnits(out);
}

Money Money::operator-(Money other) const {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(units_, other.units_, &out))
        throw MoneyError("Money overflow");
    return fromUnits(out);
}

Money Money::operator*(std::int64_t count) const {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(units_, count, &out))
        throw MoneyError("Money overflow");
    return fromUnits(out);
}

}  // namespace lavena
