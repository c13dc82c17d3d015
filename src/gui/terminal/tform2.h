#pragma once

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace lavena {

class Dialogs;
class Money;
class TerminalHost;
class TForm3;
class TForm6;
struct AppState;

// The customer terminal at the gate: a full-screen window without a frame, created once and hidden
// until the console opens it. The customer asks for a ticket, types a phone number on the keypad and
// presses the print button; staff close it with the close code.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(TerminalHost& host, QWidget* parent = nullptr);

    // --- handlers ---
    void FormCreate();
    void SCButton5Click();   // request: self-service at the entry gate, exit at the exit gate
    void SCButton14Click();  // operator post (entry gate only)
    void SCButton12Click();  // print the ticket
    void SCButton13MouseDown();
    void SCButton13Click();  // DEL
    void SCButton15Click();  // service button
    void Edit1Change();
    // Returns the character the field is to take instead of the typed one, if any.
    void Edit1KeyPress(QChar& key);
    void Timer1Timer();  // after a ticket: back to idle
    void Timer2Timer();  // after a refusal: back to idle
    void digitClick(QPushButton* digit);

    // Shows a message on the message label, centred across the window.
    void showMessage(const QString& text);
    // Puts a text on the message label, sized to it, where the label stands.
    void setMessageText(const QString& text);
    // Centres the message label across the window as it is now.
    void centreMessage();

    // --- opening, asked by the console ---
    // Moves the controls that follow the vertical offset setting by dy pixels.
    void shiftControls(int dy);
    // How long a message stays before the window returns to idle, in milliseconds.
    void setMessageTime(int ms);
    // The captions and buttons of one mode: the request button's text, the operator-post button.
    void showMode(bool exitMode);
    // Shows the window without a frame over the whole work area, the picture behind the controls,
    // the controls centred across the width that results.
    void openOver(const QPixmap& picture, bool exitMode);

    // The two ticket layouts, created after this window.
    void setTickets(TForm3* entry, TForm6* exit) {
        entryTicket_ = entry;
        exitTicket_ = exit;
    }

    // The rectangle an opening fills: the desktop work area. Tests give a fixed one.
    std::function<QRect()> workArea;

    // The images of the DEL, service and print buttons, 64 × 64.
    QList<QIcon> il1;

    QLabel* img1;
    QLabel* Label1;
    // The essentials of a ticket the printer did not print, in large type over the keypad.
    QLabel* Label_ticket;
    QPushButton* SCButton14;
    QPushButton* SCButton5;
    QPushButton* SCButton15;
    QLineEdit* Edit1;
    QPushButton* SCButton13;
    QPushButton* SCButton12;
    QPushButton* SCButton16;
    QGroupBox* GroupBox1;
    QList<QPushButton*> keypad;  // SCButton1 … SCButton11, the digits 1 to 9 and 0
    QTimer* Timer1;
    QTimer* Timer2;

    TerminalHost& host() const { return host_; }
    Dialogs& dialogs() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Refreshes the console's lists before a request. When the database cannot be reached the
    // customer is sent to the administrator instead of meeting an error box; returns false then.
    bool refreshForRequest();
    void refreshAfterTicket();
    // A code matches the phone field when the field holds exactly the code; an empty code never does.
    bool matches(const QString& code) const;
    // Hides the window and leaves it ready for the next opening; what else a close does depends on
    // the button that took the code.
    void closeByCode();
    // The look of a window that waits for the next customer; the request stays as it is.
    void resetLook();
    void acceptRequest();
    void startAfterTicketTimer();
    // The two kinds of ticket behind the print button.
    void issueEntryTicket();
    void issueExitTicket();
    // The per-minute price of a tariff; 0 when there is no such tariff.
    Money tariffPrice(qint64 tariffId) const;
    // Prints a ticket; when it does not come out on paper, shows its essentials on screen for twice
    // the message time and tells the console which ticket it was. Never shows a box to the customer.
    // The log names the ticket by logName, which never holds the phone number.
    void printTicket(class PrintedForm& ticket, const QString& essentials, const QString& which,
                     const QString& logName);
    void showTicketOnScreen(const QString& essentials);

    TerminalHost& host_;
    AppState& state_;
    TForm3* entryTicket_ = nullptr;
    TForm6* exitTicket_ = nullptr;
    // Set once the print button has registered or settled a visit, until the window is idle again:
    // a second press in that time must not store anything.
    bool ticketIssued_ = false;
    QHash<QString, QSize> messageSizes_;  // Label1's size for each text it has shown
    QFont messageFont_;                   // the font those sizes were measured in
    int messageMs_ = 3000;  // the message time; Timer1 runs twice as long after an unprinted ticket
};

}  // namespace lavena
