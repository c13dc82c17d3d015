#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace lavena {

class MoneyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An amount of money as a whole count of ten-thousandths: sums and products are exact, no
// floating-point ever touches a price or a total.
class Money {
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Money() = default;
    static constexpr Money fromUnits(std::int64_t tenThousandths) {
        Money m;
        m.units_ = tenThousandths;
        return m;
    }
    static constexpr Money whole(std::int64_t amount) { return fromUnits(amount * kScale); }

    // Reads a decimal number written with the locale's decimal separator or with a point, rounded
    // half away from zero to four decimals. Blanks around it are ignored; thousands separators,
    // exponents and anything else are not numbers. Empty text is not a number either.
    static std::optional<Money> parse(const QString& text, const QLocale& locale = QLocale());
    // The same with the locale's decimal separator only: under a comma locale "2.5" is not a number.
    static std::optional<Money> parseLocal(const QString& text, const QLocale& locale = QLocale());
    // A decimal number read as above, without rounding, as a double; none when it is not a number.
    static std::optional<double> parseDouble(const QString& text, const QLocale& locale = QLocale());
    // Rounds to the nearest ten-thousandth, halves away from zero; throws MoneyError when out of range.
    static Money fromDouble(double amount);
    // The same, throwing MoneyError with a message that quotes the text.
    static Money fromText(const QString& text, const QLocale& locale = QLocale());
    // The failure fromText throws for a text that is not a number.
    static MoneyError notANumber(const QString& text);

    // No thousands separator, no trailing zeros, the locale's decimal separator: "44", "12,5".
    QString toText(const QLocale& locale = QLocale()) const;

    constexpr std::int64_t units() const { return units_; }
    constexpr bool isNegative() const { return units_ < 0; }

    Money operator+(Money other) const;
    Money& operator+=(Money other) { return *this = *this + other; }
    Money operator-(Money other) const;
    // A whole count (minutes) times a price.
    Money operator*(std::int64_t count) const;

    friend constexpr bool operator==(Money, Money) = default;
    friend constexpr auto operator<=>(Money a, Money b) { return a.units_ <=> b.units_; }

private:
    static std::optional<Money> parseWith(const QString& text, const QLocale& locale, bool pointToo);

    std::int64_t units_ = 0;
};

inline Money operator*(std::int64_t count, Money m) {
    return m * count;
}

}  // namespace lavena
