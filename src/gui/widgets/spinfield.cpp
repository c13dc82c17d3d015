/*
 * A spin box that reads whole numbers through parseWholeNumber. It lets out-of-range entries stand
 * while typing and corrects them to the nearest bound when the field is left. textValue and
 * setTextValue let callers exchange the value as text.
 */
#include "gui/widgets/spinfield.h"

#include <algorithm>
#include <limits>

#include "domain/texts.h"

namespace lavena {

SpinField::SpinField(QWidget* parent) : QSpinBox(parent) {
    // Without given bounds the field spans the whole int range and starts at 0.
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setValue(0);
}

SpinField::SpinField(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
    setRange(minimum, maximum);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

QString SpinField::textValue() {
    // What is typed counts, as if the field had been left. Asked at every ticket: a field that
    // shows its value as it is needs no reading.
    const QString shown = QString::number(value());
    if (text() == shown)
        return shown;
    // Commits typed but unconfirmed text: "12" typed over a shown 10 makes value() 12 before it is
    // read.
    interpretText();
    return QString::number(value());
}

QValidator::State SpinField::validate(QString& input, int&) const {
    const QString t = input.trimmed();
    // Input that can still become a number is let through, so a sign can be typed first.
    if (t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+"))
        return QValidator::Intermediate;
    const std::optional<qint64> n = parseWholeNumber(t);
    if (!n)
        return QValidator::Invalid;
    return *n < minimum() || *n > maximum() ? QValidator::Intermediate : QValidator::Acceptable;
}

void SpinField::fixup(QString& input) const {
    const std::optional<qint64> n = parseWholeNumber(trimBlanks(input));
    const qint64 fallback = ranged() ? minimum() : 0;
    // No number gives the fallback; a number outside the range, say 500 in 0..100, becomes 100.
    input = QString::number(n ? std::clamp<qint64>(*n, minimum(), maximum()) : fallback);
}

void SpinField::setTextValue(const QString& text) {
    const std::optional<qint64> n = parseWholeNumber(trimBlanks(text));
    const int fallback = ranged() ? minimum() : 0;
    // Numbers beyond int take the fallback too, since the cast could not keep them.
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) {
        setValue(fallback);
        return;
    }
    setValue(static_cast<int>(*n));  // QSpinBox clamps to the range
}

}  // namespace lavena
