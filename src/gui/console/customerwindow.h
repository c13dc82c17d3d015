#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lavena {

class Dialogs;
class TextGrid;
struct ConsoleContext;

// "Клиент" on the reports tab: a customer's visits by phone number, what each was charged, the
// totals and the visits to the next bonus; and "Удалить данные клиента", which forgets the number
// in every visit of it that left. Staff see the number whole; the log never writes it. The form is
// customerwindow.ui.
class CustomerWindow : public QDialog {
    Q_OBJECT
public:
    explicit CustomerWindow(ConsoleContext& context, QWidget* parent = nullptr);

    // "Показать": the visits of the number in the field. Throws with a clear message when the field
    // holds no number.
    void showCustomer();
    // "Удалить данные клиента": after staff confirm, the number is forgotten at once.
    void forgetCustomer();

    Dialogs& dialogs() const;

private:
    // The number in the field, digits only; throws when there is none.
    QString typedPhone() const;

    ConsoleContext& context_;
    QLineEdit* phone_;
    QPushButton* showButton_;
    TextGrid* visits_;
    QLabel* totals_;
    QLabel* nextBonus_;
    QPushButton* forgetButton_;
    QPushButton* closeButton_;
};

}  // namespace lavena
