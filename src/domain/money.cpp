#include "domain/money.h"

#include <cmath>
#include <limits>

namespace lavena {

namespace {

bool addOverflows(std::int64_t a, std::int64_t b, std::int64_t* out) {
    // The GCC/Clang builtin stores the wrapped sum in out and returns true when it overflowed.
    return __builtin_add_overflow(a, b, out);
}

}  // namespace

namespace {

// The digits of a decimal number in the program's grammar: an optional sign, digits, and one
// decimal separator (the locale's, or a point where that is allowed). Whole and fraction digits.
struct Decimal {
    bool negative = false;
    QString whole;
    QString fraction;
};

std::optional<Decimal> splitDecimal(const QString& text, const QLocale& locale, bool pointToo) {
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    const QString localePoint = locale.decimalPoint();
    qsizetype i = 0;
    Decimal d;
    // A sign is taken only at the start, either an ASCII minus or the locale's negative sign,
    // which may be a different character.
    if (s.at(i) == QLatin1Char('-') || s.mid(i, locale.negativeSign().size()) == locale.negativeSign()) {
        d.negative = true;
        i += s.at(i) == QLatin1Char('-') ? 1 : locale.negativeSign().size();
    } else if (s.at(i) == QLatin1Char('+')) {
        ++i;
    }
    bool seenPoint = false;
    for (; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            (seenPoint ? d.fraction : d.whole).append(c);
        } else if (!seenPoint && s.mid(i, localePoint.size()) == localePoint) {
            seenPoint = true;
            i += localePoint.size() - 1;
        } else if (!seenPoint && pointToo && c == QLatin1Char('.')) {
            seenPoint = true;
        } else {
            return std::nullopt;
        }
    }
    // A sign or a separator alone is not a number, while ".5" or "5." is.
    if (d.whole.isEmpty() && d.fraction.isEmpty())
        return std::nullopt;
    return d;
}

}  // namespace

std::optional<Money> Money::parse(const QString& text, const QLocale& locale) {
    return parseWith(text, locale, true);
}

std::optional<Money> Money::parseLocal(const QString& text, const QLocale& locale) {
    return parseWith(text, locale, false);
}

std::optional<double> Money::parseDouble(const QString& text, const QLocale& locale) {
    const std::optional<Decimal> d = splitDecimal(text, locale, true);
    if (!d)
        return std::nullopt;
    bool ok = false;
    const QString plain = (d->negative ? QStringLiteral("-") : QString()) +
                          (d->whole.isEmpty() ? QStringLiteral("0") : d->whole) + QLatin1Char('.') +
                          (d->fraction.isEmpty() ? QStringLiteral("0") : d->fraction);
    const double value = plain.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

Money Money::fromDouble(double amount) {
    // std::round takes halves away from zero.
    const double units = std::round(amount * double(kScale));
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(units) || units >= 9223372036854775808.0 || units < -9223372036854775808.0)
        throw MoneyError("Money overflow");
    return fromUnits(static_cast<std::int64_t>(units));
}

std::optional<Money> Money::parseWith(const QString& text, const QLocale& locale, bool pointToo) {
    const std::optional<Decimal> d = splitDecimal(text, locale, pointToo);
    if (!d)
        return std::nullopt;
    std::int64_t whole = 0;
    for (const QChar c : d->whole) {
        // Checked before each digit so that whole × kScale below cannot overflow. The largest
        // whole part accepted is 922337203685469, and longer digits give no value instead of
        // throwing.
        if (whole > (std::numeric_limits<std::int64_t>::max() / kScale - 9) / 10)
            return std::nullopt;
        whole = whole * 10 + (c.unicode() - '0');
    }
    // Four decimals, the fifth rounds half away from zero.
    std::int64_t fraction = 0;
    // The fraction is padded or cut to four digits: "5" gives 5000, "12345" gives 1234.
    for (qsizetype k = 0; k < 4; ++k)
        fraction = fraction * 10 + (k < d->fraction.size() ? d->fraction.at(k).unicode() - '0' : 0);
    // Only the fifth digit decides. Rounding the magnitude before the sign is applied makes halves
    // go away from zero: "-0.00005" gives −1 unit.
    const bool roundUp = d->fraction.size() > 4 && d->fraction.at(4) >= QLatin1Char('5');
    const std::int64_t units = whole * kScale + fraction + (roundUp ? 1 : 0);
    // Negation cannot overflow, because the guard above keeps units well below the 64-bit maximum.
    return fromUnits(d->negative ? -units : units);
}

Money Money::fromText(const QString& text, const QLocale& locale) {
    if (auto m = parse(text, locale))
        return *m;
    // A text that parse rejects throws, quoting the text.
    throw notANumber(text);
}

MoneyError Money::notANumber(const QString& text) {
    return MoneyError(QStringLiteral("'%1' is not a valid number").arg(text).toStdString());
}

QString Money::toText(const QLocale& locale) const {
    // Work on the magnitude as unsigned so that the most negative value prints too.
    const bool negative = units_ < 0;
    // Unsigned negation turns the most negative value into its magnitude, 2^63, which a signed
    // negation could not hold.
    const std::uint64_t magnitude =
        negative ? std::uint64_t(0) - static_cast<std::uint64_t>(units_) : static_cast<std::uint64_t>(units_);
    QString text = QString::number(magnitude / kScale);
    std::uint64_t fraction = magnitude % kScale;
    if (fraction != 0) {
        // For 125000 units: 12, then 5000 chopped to "5", giving "12,5" under a comma locale. A
        // fraction of 50 becomes "0050", then "005".
        QString digits = QString::number(fraction).rightJustified(4, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += locale.decimalPoint() + digits;
    }
    // The sign is always an ASCII minus, whatever the locale.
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
    // Checked like addition: the builtin reports overflow instead of wrapping.
    if (__builtin_sub_overflow(units_, other.units_, &out))
        throw MoneyError("Money overflow");
    return fromUnits(out);
}

Money Money::operator*(std::int64_t count) const {
    std::int64_t out = 0;
    // A price times a huge minute count throws here rather than wrapping.
    if (__builtin_mul_overflow(units_, count, &out))
        throw MoneyError("Money overflow");
    return fromUnits(out);
}

}  // namespace lavena
