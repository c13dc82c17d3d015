/*
 * A spin box over the whole int range, or over given limits, that can be filled from stored text
 * through setTextValue.
 */
#include "app/spinfield.h"

#include <limits>

#include "core/texts.h"

namespace lavena {

SpinField::SpinField(QWidget* parent) : QSpinBox(parent) {
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setValue(0);
}

SpinField::SpinField(int minimum, int maximum, QWidget* parent) : QSpinBox(parent), ranged_(true) {
    setRange(minimum, maximum);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void SpinField::setTextValue(const QString& text) {
    const std::optional<qint64> n = parseWholeNumber(trimBlanks(text));
    // Text that is not a whole number, or a number beyond int, falls back to the minimum in a
    // field built with limits, otherwise to zero: "abc" in a 5..10 field gives 5.
    const int fallback = ranged_ ? minimum() : 0;
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) {
        setValue(fallback);
        return;
    }
    setValue(static_cast<int>(*n));  // QSpinBox clamps to the range
}

}  // namespace lavena
