#pragma once

#include <QSpinBox>
#include <limits>
#include <optional>

namespace lavena {

// A whole-number spin field that always holds a whole number. Text that is not one becomes the
// field's minimum (0 for a field without a range); a number outside a field's range becomes the
// nearer end of it, also when typed and the field is left.
class SpinField : public QSpinBox {
    Q_OBJECT
public:
    // A field without a range.
    explicit SpinField(QWidget* parent = nullptr);
    // A field limited to minimum..maximum.
    SpinField(int minimum, int maximum, QWidget* parent = nullptr);

    // Puts a text into the field, corrected as described above.
    void setTextValue(const QString& text);
    // The field's text: its number in decimal, after correcting what was typed so far.
    QString textValue();

protected:
    // Any whole number may be typed; one outside the range is corrected when the field is left.
    QValidator::State validate(QString& input, int& pos) const override;
    // Called for typed text that is not acceptable as it stands.
    void fixup(QString& input) const override;

private:
    // A field given a range, here or by its form, rather than one that takes any whole number.
    bool ranged() const {
        return minimum() != std::numeric_limits<int>::min() || maximum() != std::numeric_limits<int>::max();
    }
};

}  // namespace lavena
