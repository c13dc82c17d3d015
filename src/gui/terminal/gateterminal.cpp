/*
 * Runs the customer's screen at a gate: the request button (self-service, or exit in exit mode) or
 * the operator-post button asks gate_, and an accepted request lets the customer type a phone
 * number on the keypad or keyboard and print. The shared state from host_ holds terminalState (0
 * idle, 1 operator-post request, 2 self-service or exit request) and exitMode. Codes typed into
 * the phone field close the window, print a certificate or send the previous day's report. Two
 * timers bring the screen back to idle after a ticket or a refusal.
 */
#include "gui/terminal/gateterminal.h"

#include <algorithm>

#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include "gate/gate.h"
#include "gate/state.h"
#include "gui/terminal/host.h"
#include "gui/terminal/images.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/widgets.h"
#include "store/store.h"
#include "ui_gateterminal.h"

namespace lavena {

namespace {

// The field's idle content; it counts toward the kPhoneLength characters, so ten more complete a
// number.
const QString kIdleText = QStringLiteral("8");
constexpr int kPhoneLength = 11;

// Only ASCII 0 to 9; QChar::isDigit would also pass digits of other scripts.
bool isPhoneDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

GateTerminal::GateTerminal(TerminalHost& host, Gate& gate, QWidget* parent)
    : QWidget(parent), host_(host), state_(host.state()), gate_(gate) {
    setFont(tahoma(11));
    Ui::GateTerminal form;
    form.setupUi(this);
    applyFormFonts(this);
    move(247, 142);
    // Kept as a replaceable function; with no primary screen the area is 1024 by 768 at the
    // origin.
    workArea = []() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    };

    background_ = formControl<QLabel>(this, "img1");
    message_ = formControl<QLabel>(this, "Label1");
    ticketOnScreen_ = formControl<QLabel>(this, "Label_ticket");
    bonusLine_ = formControl<QLabel>(this, "Label_bonus");
    operatorPostButton_ = formControl<QPushButton>(this, "SCButton14");
    requestButton_ = formControl<QPushButton>(this, "SCButton5");
    serviceButton_ = formControl<QPushButton>(this, "SCButton15");
    phoneField_ = formControl<QLineEdit>(this, "Edit1");
    deleteButton_ = formControl<QPushButton>(this, "SCButton13");
    printButton_ = formControl<QPushButton>(this, "SCButton12");
    printCaption_ = formControl<QPushButton>(this, "SCButton16");
    keypadBox_ = formControl<QGroupBox>(this, "GroupBox1");
    // The ten digit keys of the keypad box; SCButton5 is the request button and is not among them.
    for (const char* name : {"SCButton1", "SCButton2", "SCButton3", "SCButton4", "SCButton6", "SCButton7",
                             "SCButton8", "SCButton9", "SCButton10", "SCButton11"}) {
        keypad_.append(formControl<QPushButton>(keypadBox_, name));
    }

    // Images 0, 1 and 2 go to delete, service and print, so the list needs at least three.
    buttonIcons_ = terminalImages();
    serviceButton_->setIcon(buttonIcons_.at(1));
    deleteButton_->setIcon(buttonIcons_.at(0));
    printButton_->setIcon(buttonIcons_.at(2));
    for (QPushButton* b : {serviceButton_, deleteButton_, printButton_})
        b->setIconSize(QSize(40, 40));
    // The word on the narrow DEL button tells the customer what it does: its image shrinks to leave
    // the whole word room.
    {
        QStyleOptionButton option;
        option.initFrom(deleteButton_);
        const int room = deleteButton_->style()
                             ->subElementRect(QStyle::SE_PushButtonContents, &option, deleteButton_)
                             .width();
        // Example: room 70 and a word 30 wide leave 70 - 4 - 30 = 36, so a 36 pixel icon; the
        // result is kept between 16 and 40.
        const int side = std::clamp(
            room - 4 - deleteButton_->fontMetrics().horizontalAdvance(deleteButton_->text()), 16, 40);
        deleteButton_->setIconSize(QSize(side, side));
    }

    afterTicketTimer_ = new QTimer(this);
    afterTicketTimer_->setObjectName(QStringLiteral("Timer1"));
    afterTicketTimer_->setInterval(3000);
    afterRefusalTimer_ = new QTimer(this);
    afterRefusalTimer_->setObjectName(QStringLiteral("Timer2"));
    afterRefusalTimer_->setInterval(3000);

    for (QPushButton* digit : keypad_) {
        connect(digit, &QPushButton::clicked, this,
                [this, digit]() { runGuarded(host_.dialogs(), [&]() { typeDigit(digit); }); });
    }
    onClick(requestButton_, this, &GateTerminal::onRequestClicked);
    onClick(operatorPostButton_, this, &GateTerminal::onOperatorPostClicked);
    onClick(printButton_, this, &GateTerminal::issueTicket);
    onClick(deleteButton_, this, &GateTerminal::onDeleteClicked);
    onClick(serviceButton_, this, &GateTerminal::onServiceClicked);
    // Turns a member handler into a slot that runs it under runGuarded with the host's dialogs.
    const auto guarded = [this](void (GateTerminal::*h)()) {
        return [this, h]() { runGuarded(host_.dialogs(), [&]() { (this->*h)(); }); };
    };
    connect(phoneField_, &QLineEdit::textChanged, this, guarded(&GateTerminal::onPhoneChanged));
    // What reaches the field by other ways than a key (pasted, dropped) keeps its digits only.
    connect(phoneField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (insertingForTheRule_)
            return;
        QString digits;
        for (const QChar c : text) {
            if (isPhoneDigit(c))
                digits += c;
        }
        if (digits != text)
            phoneField_->setText(digits);
    });
    connect(afterTicketTimer_, &QTimer::timeout, this, guarded(&GateTerminal::idleAfterTicket));
    connect(afterRefusalTimer_, &QTimer::timeout, this, guarded(&GateTerminal::idleAfterRefusal));
    // The filters watch the field's key presses and the delete button's mouse presses; see
    // eventFilter.
    phoneField_->installEventFilter(this);
    deleteButton_->installEventFilter(this);

    state_.terminalState = 0;
}

Dialogs& GateTerminal::dialogs() const {
    return host_.dialogs();
}

bool GateTerminal::eventFilter(QObject* watched, QEvent* event) {
    // A press on the enabled delete button resets the field to the idle text at once, before the
    // click on release; the event still goes on, so the click also happens.
    if (watched == deleteButton_ && event->type() == QEvent::MouseButtonPress && deleteButton_->isEnabled()) {
        runGuarded(host_.dialogs(), [this]() { onDeletePressed(); });
    }
    if (watched == phoneField_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool backspace = key->key() == Qt::Key_Backspace;
        // Only keys that type a character count (Backspace among them), not arrows, Delete or
        // shortcuts such as paste, whose text is cleaned when it arrives.
        const bool shortcut = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (backspace || (!shortcut && !key->text().isEmpty() && key->text().at(0).isPrint())) {
            // Backspace becomes '\b' so filterPhoneKey sees one character for every counted key.
            QChar typed = backspace ? QChar(u'\b') : key->text().at(0);
            // A phone number is digits, as on the keypad: any other character is refused, so that no
            // formula or field separator reaches the database and the reports.
            if (!backspace && !isPhoneDigit(typed))
                return true;
            const QChar original = typed;
            // When filterPhoneKey replaces the key, the replacement is inserted instead and the
            // original key is swallowed; an unchanged digit or backspace goes on to the field as
            // usual.
            filterPhoneKey(typed);
            if (typed != original) {
                // The rule's own stand-in for a key past the eleventh digit, not the customer's.
                const bool wasTheRules = insertingForTheRule_;
                insertingForTheRule_ = true;
                // The inserted blank makes the text longer than kPhoneLength, so onPhoneChanged
                // cuts it back to its first eleven characters.
                phoneField_->insert(QString(typed));
                insertingForTheRule_ = wasTheRules;
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool GateTerminal::matches(const QString& code) const {
    // An empty code would be matched by an emptied field and close the gate to customers.
    return !code.isEmpty() && phoneField_->text() == code;
}

void GateTerminal::centreMessage() {
    message_->move(width() / 2 - message_->width() / 2, message_->y());
}

void GateTerminal::setMessageText(const QString& text) {
    // A text wider than the window goes onto more lines, within a margin of 20 on each side: on a
    // 1024 wide screen the longest messages would be cut. One without a blank to break at stays one
    // line, cut equally on both sides.
    const int room = std::max(1, width() - 40);
    // Measuring lays the text out again, which costs more than the rest of a ticket; the gate shows
    // a handful of texts over and over, so each is measured once per font and window width.
    if (message_->font() != messageFont_ || room != messageRoom_) {
        // A new font or width makes every cached size wrong, so the cache starts over.
        messageSizes_.clear();
        messageFont_ = message_->font();
        messageRoom_ = room;
    }
    const auto known = messageSizes_.constFind(text);
    if (known != messageSizes_.constEnd()) {
        message_->setWordWrap(known->wrapped);
        message_->setText(text);
        message_->resize(known->size);
        return;
    }
    message_->setWordWrap(false);
    message_->setText(text);
    message_->adjustSize();
    // Example: a window 1024 wide leaves room 984; a text measured wider than that and holding a
    // blank wraps at 984 with the height that needs.
    if (message_->width() > room && text.contains(QLatin1Char(' '))) {
        message_->setWordWrap(true);
        message_->resize(room, message_->heightForWidth(room));
    }
    messageSizes_.insert(text, {message_->size(), message_->wordWrap()});
}

// Size first, then centre: centring uses the width setMessageText just gave the label.
void GateTerminal::showMessage(const QString& text) {
    setMessageText(text);
    centreMessage();
    message_->show();
}

void GateTerminal::shiftControls(int dy) {
    for (QWidget* w : std::initializer_list<QWidget*>{requestButton_, operatorPostButton_, message_,
                                                      keypadBox_, phoneField_, printButton_, deleteButton_}) {
        w->move(w->x(), w->y() + dy);
    }
}

// messageMs_ keeps the time so idleAfterTicket can put the ticket timer back to it.
void GateTerminal::setMessageTime(int ms) {
    messageMs_ = ms;
    afterTicketTimer_->setInterval(ms);
    afterRefusalTimer_->setInterval(ms);
}

// In exit mode any message is hidden and the operator-post button is not shown.
void GateTerminal::showMode(bool exitMode) {
    if (exitMode)
        message_->hide();
    requestButton_->setText(exitMode ? QStringLiteral("Получить талон на выезд")
                                     : QStringLiteral("Получить талон на самообслуживание"));
    operatorPostButton_->setVisible(!exitMode);
}

// setWindowFlags turns the widget into a frameless top-level window and hides it, which is why
// show() comes only after the layout.
void GateTerminal::openOver(const QPixmap& picture, bool exitMode) {
    background_->setPixmap(picture);
    // Borderless over the whole work area; the layout follows the width that results.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    const QRect area = workArea();
    setGeometry(area);
    background_->setGeometry(0, 0, area.width(), area.height());
    // Centring uses width() after setGeometry, the work area's width: on an area 1280 wide the
    // middle is 640.
    const int half = width() / 2;
    for (QWidget* w : std::initializer_list<QWidget*>{message_, requestButton_, keypadBox_, phoneField_}) {
        w->move(half - w->width() / 2, w->y());
    }
    // The delete button sits 6 pixels right of the field; print, caption, service and, on entry
    // only, operator-post line up with the request button's left edge.
    deleteButton_->move(phoneField_->x() + phoneField_->width() + 6, deleteButton_->y());
    QList<QWidget*> aligned = {printButton_, printCaption_, serviceButton_};
    if (!exitMode)
        aligned.append(operatorPostButton_);
    for (QWidget* w : aligned)
        w->move(requestButton_->x(), w->y());

    // Setting the idle text fires textChanged, so onPhoneChanged hides the print button before the
    // window shows.
    phoneField_->setText(kIdleText);
    show();
    activateWindow();
    requestButton_->setFocus();
}

void GateTerminal::showPicture(const QPixmap& picture) {
    background_->setPixmap(picture);
}

// Appends only while the field is enabled; a digit past the eleventh character is cut again by
// onPhoneChanged.
void GateTerminal::typeDigit(QPushButton* digit) {
    if (phoneField_->isEnabled())
        phoneField_->setText(phoneField_->text() + digit->text());
}

// The print button shows only once the text holds kPhoneLength characters. Example: the idle "8"
// and ten digits make 11, so print shows; a twelfth makes 12, the text is cut to 11 and this runs
// again on it.
void GateTerminal::onPhoneChanged() {
    deleteButton_->setEnabled(true);
    printButton_->show();
    printCaption_->hide();
    const QString first = phoneField_->text().left(kPhoneLength);
    if (first.size() < kPhoneLength) {
        printButton_->hide();
        printCaption_->show();
    } else {
        if (phoneField_->text().size() > kPhoneLength)
            phoneField_->setText(first);  // the text changes, and this rule runs again on the cut text
        printButton_->show();
        printCaption_->hide();
    }
}

void GateTerminal::showSummaryInPhoneField(const QString& summary) {
    // The field shows as much as a phone number: cut here, it is laid out once, not twice.
    phoneField_->setText(summary.left(kPhoneLength));
}

// Called before a typed key reaches the field: at kPhoneLength characters or more the key becomes
// a blank; below that the print button is hidden until onPhoneChanged shows it at eleven.
void GateTerminal::filterPhoneKey(QChar& key) {
    deleteButton_->setEnabled(true);
    printButton_->show();
    printCaption_->hide();
    if (phoneField_->text().size() >= kPhoneLength) {
        key = QLatin1Char(' ');
        printButton_->show();
    } else {
        printButton_->hide();
    }
}

// Runs on the press; onDeleteClicked, on the release, also enables the field and shows the
// caption.
void GateTerminal::onDeletePressed() {
    phoneField_->setText(kIdleText);
}

void GateTerminal::onDeleteClicked() {
    phoneField_->setEnabled(true);
    phoneField_->setText(kIdleText);
    printCaption_->show();
}

// Hides the window, puts its controls back to idle and clears exitMode in the shared state;
// terminalState is left as it is.
void GateTerminal::closeByCode() {
    hide();
    message_->hide();
    ticketOnScreen_->hide();
    bonusLine_->hide();
    printButton_->hide();
    printCaption_->show();
    requestButton_->setEnabled(true);
    operatorPostButton_->setEnabled(true);
    state_.exitMode = false;
}

void GateTerminal::resetLook() {
    requestButton_->setEnabled(true);
    operatorPostButton_->setEnabled(true);
    printButton_->hide();
    message_->hide();
    ticketOnScreen_->hide();
    bonusLine_->hide();
    phoneField_->setText(kIdleText);
    printCaption_->show();
}

// A new request starts with no ticket issued and the field open for typing.
void GateTerminal::acceptRequest() {
    // A refusal still counting down must not cancel the request accepted after it.
    afterRefusalTimer_->stop();
    ticketIssued_ = false;
    phoneField_->setEnabled(true);
}

void GateTerminal::refuse(const QString& message) {
    phoneField_->setText(kIdleText);
    showMessage(message);
    // The refusal timer is not restarted when already running, so a second refusal within the wait
    // ends with the first one's timing.
    if (!afterRefusalTimer_->isActive())
        afterRefusalTimer_->start();
}

// True only for Accepted; each refusal shows its text and starts the refusal wait, and all but
// OperatorBusy also reset the field.
bool GateTerminal::accepted(RequestAnswer answer) {
    switch (answer) {
        case RequestAnswer::Accepted:
            return true;
        case RequestAnswer::DatabaseAway:
            refuse(QStringLiteral("Нет связи с базой данных. Обратитесь к администратору."));
            return false;
        case RequestAnswer::PostsFull:
            refuse(QStringLiteral("Все посты заняты, время ожидания уточните у администратора"));
            return false;
        case RequestAnswer::NoCar:
            refuse(kNoCarAtBarrier);
            return false;
        case RequestAnswer::BarrierAway:
            refuse(QStringLiteral("Шлагбаум не отвечает. Обратитесь к администратору."));
            return false;
        case RequestAnswer::OperatorBusy:
            // The field keeps what it holds.
            showMessage(QStringLiteral("Сотрудник занят"));
            if (!afterRefusalTimer_->isActive())
                afterRefusalTimer_->start();
            return false;
    }
    return false;
}

void GateTerminal::startAfterTicketTimer() {
    // Starting it again while it runs does not lengthen the wait.
    if (!afterTicketTimer_->isActive())
        afterTicketTimer_->start();
}

// The close code is checked before the gate is asked, so typing it never sends a request.
void GateTerminal::onRequestClicked() {
    if (matches(host_.closeCode())) {
        closeByCode();
        return;
    }
    if (!accepted(gate_.request(state_.exitMode ? GateRequest::Exit : GateRequest::SelfService)))
        return;
    acceptRequest();
    state_.terminalState = 2;
    state_.operatorPostRequest = false;
    // Exit and entry show different texts; on entry the field is reset to the idle text before the
    // message is laid out and centred.
    if (state_.exitMode) {
        showMessage(QStringLiteral("Введите номер телефона и распечатайте талон выезда"));
    } else {
        setMessageText(QStringLiteral("Введите номер телефона и распечатайте талон"));
        phoneField_->setText(kIdleText);
        centreMessage();
        message_->show();
    }
    operatorPostButton_->setEnabled(false);
    printCaption_->show();
    deleteButton_->setEnabled(true);
}

void GateTerminal::onOperatorPostClicked() {
    // The close code works even when the database cannot be reached.
    if (matches(host_.closeCode())) {
        // Lists are refreshed before closing when the database answers; a DbError is ignored so
        // the code still closes the window.
        try {
            host_.refreshLists();
        } catch (const DbError&) {
            // Nothing here needs the lists.
        }
        closeByCode();
        return;
    }
    if (!accepted(gate_.request(GateRequest::OperatorPost)))
        return;
    acceptRequest();
    // Marks the operator-post request in the shared state; the request button stays disabled until
    // the screen goes idle.
    state_.terminalState = 1;
    showMessage(QStringLiteral("Введите номер телефона и распечатайте талон"));
    requestButton_->setEnabled(false);
    printCaption_->show();
    deleteButton_->setEnabled(true);
    state_.operatorPostRequest = true;
}

// Checks the close, certificate and report codes in that order; a field holding none of them just
// resets the screen.
void GateTerminal::onServiceClicked() {
    phoneField_->setEnabled(true);
    if (matches(host_.closeCode())) {
        closeByCode();
        phoneField_->setText(kIdleText);
        // Unlike the other paths to closeByCode, this one also sets the field and terminalState
        // back to idle.
        state_.terminalState = 0;
        return;
    }
    if (matches(host_.certificateCode())) {
        resetLook();
        host_.printCertificate();
        return;
    }
    if (matches(host_.reportCode())) {
        resetLook();
        host_.sendPreviousDayReport();
        return;
    }
    resetLook();
}

// Ends the wait after a ticket: the field is disabled until the next accepted request, the timer
// gets back its message time, and terminalState returns to 0.
void GateTerminal::idleAfterTicket() {
    ticketIssued_ = false;
    phoneField_->setEnabled(false);
    afterTicketTimer_->stop();
    afterTicketTimer_->setInterval(messageMs_);
    ticketOnScreen_->hide();
    bonusLine_->hide();
    requestButton_->setEnabled(true);
    operatorPostButton_->setEnabled(true);
    deleteButton_->setEnabled(true);
    message_->hide();
    printButton_->hide();
    printCaption_->show();
    state_.terminalState = 0;
    phoneField_->setText(kIdleText);
}

// Ends the wait after a refusal with the field disabled and terminalState 0; the request buttons
// are not touched here.
void GateTerminal::idleAfterRefusal() {
    phoneField_->setEnabled(false);
    message_->hide();
    phoneField_->setText(kIdleText);
    state_.terminalState = 0;
    afterRefusalTimer_->stop();
}

}  // namespace lavena
