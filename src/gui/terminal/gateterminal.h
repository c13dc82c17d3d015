#pragma once

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace lavena {

class Dialogs;
class Gate;
class TerminalHost;
struct AppState;
struct Departure;
struct Entry;
enum class RequestAnswer;

// What the customer is told when the gate's loop has no car on it.
inline const QString kNoCarAtBarrier = QStringLiteral("Подъедьте к шлагбауму и нажмите кнопку ещё раз.");

// The customer terminal at the gate: a full-screen window without a frame, created once and hidden
// until the console opens it. The customer asks for a ticket, types a phone number on the keypad and
// presses the print button; the gate does the rest and this window shows what came of it. Staff close
// it with the close code. The form is gateterminal.ui.
class GateTerminal : public QWidget {
    Q_OBJECT
public:
    // A terminal of this host that issues its tickets through this gate.
    GateTerminal(TerminalHost& host, Gate& gate, QWidget* parent = nullptr);

    // --- what the customer and staff touch ---
    void onRequestClicked();       // self-service at the entry gate, exit at the exit gate
    void onOperatorPostClicked();  // operator post (entry gate only)
    void issueTicket();            // the print button
    void onDeletePressed();
    void onDeleteClicked();
    void onServiceClicked();  // the service button: the codes other than the close code
    void onPhoneChanged();
    // Returns the character the field is to take instead of the typed one, if any.
    void filterPhoneKey(QChar& key);
    void typeDigit(QPushButton* digit);
    // The window back to idle: after a ticket (the after-ticket timer), after a refusal.
    void idleAfterTicket();
    void idleAfterRefusal();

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
    // Puts a picture behind the controls of a window that is open.
    void showPicture(const QPixmap& picture);

    // The rectangle an opening fills: the desktop work area. Tests give a fixed one.
    std::function<QRect()> workArea;

    TerminalHost& host() const { return host_; }
    Dialogs& dialogs() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A code matches the phone field when the field holds exactly the code; an empty code never does.
    bool matches(const QString& code) const;
    // Hides the window and leaves it ready for the next opening; what else a close does depends on
    // the button that took the code.
    void closeByCode();
    // The look of a window that waits for the next customer; the request stays as it is.
    void resetLook();
    // A request the gate accepted: the phone field takes digits.
    void acceptRequest();
    // A request the gate refused, with the reason on screen until the refusal timer ends.
    void refuse(const QString& message);
    // Shows why the gate refused a request; true when it accepted it.
    bool accepted(RequestAnswer answer);
    void startAfterTicketTimer();
    // The buttons of a window whose ticket is under way: only the message remains to read.
    // With printing switched off, what the ticket would say, in the phone field.
    void showSummaryInPhoneField(const QString& summary);
    void lockForTicket();
    // What the customer sees of the two kinds of ticket.
    void showEntry(const Entry& entry);
    void showDeparture(const Departure& departure);
    // The essentials of a ticket that did not come out on paper, in large type over the keypad, for
    // twice the message time.
    void showTicketOnScreen(const QString& essentials);
    // The bonus for regulars, over the keypad until the window is idle again; nothing for no text.
    void showBonusLine(const QString& text);

    TerminalHost& host_;
    AppState& state_;
    Gate& gate_;

    QList<QIcon> buttonIcons_;  // DEL, service, print; 64 × 64
    QLabel* background_;
    QLabel* message_;
    QLabel* ticketOnScreen_;  // a ticket the printer did not print, over the keypad
    QLabel* bonusLine_;       // the bonus for regulars, over the keypad after a ticket
    QPushButton* operatorPostButton_;
    QPushButton* requestButton_;
    QPushButton* serviceButton_;
    QLineEdit* phoneField_;
    QPushButton* deleteButton_;
    QPushButton* printButton_;
    QPushButton* printCaption_;  // the maroon caption that stands where the print button was
    QGroupBox* keypadBox_;
    QList<QPushButton*> keypad_;  // the digits 1 to 9 and 0
    QTimer* afterTicketTimer_;    // back to idle after a ticket
    QTimer* afterRefusalTimer_;   // back to idle after a refusal

    // Set once the print button has registered or settled a visit, until the window is idle again:
    // a second press in that time must not store anything.
    bool ticketIssued_ = false;
    // The key rule is putting its own character into the phone field, which is not refused.
    bool insertingForTheRule_ = false;
    struct MessageLayout {
        QSize size;
        bool wrapped = false;  // on more lines than one
    };
    QHash<QString, MessageLayout> messageSizes_;  // the message label's layout for each text it has shown
    QFont messageFont_;                           // the font those sizes were measured in
    int messageRoom_ = 0;                         // and the width a message may take
    int messageMs_ = 3000;  // the message time; the after-ticket timer runs twice as long after an
                            // unprinted ticket
};

}  // namespace lavena
