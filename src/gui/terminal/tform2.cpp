/*
 * Builds and runs the customer terminal window: controls at fixed positions, a ten-key keypad that
 * feeds a phone field, and two timers that return the window to idle. A request button checks the
 * typed text against the close code, then may ask the host to refresh its lists; depending on the
 * shared AppState and the operator post, it either enables the field and sets terminal_state or
 * shows a refusal that Timer2 clears. Typed keys pass through an event filter into the key rule,
 * and every text change runs the change rule, which caps the field at eleven characters and swaps
 * the print button for its caption. Staff codes typed into the field and confirmed by a button
 * close the window or run host actions.
 */
#include "gui/terminal/tform2.h"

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

#include "gui/state.h"
#include "gui/terminal/host.h"
#include "gui/terminal/images.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/widgets.h"
#include "io/log.h"
#include "store/store.h"

namespace lavena {

namespace {

// The field falls back to this one-character text whenever the window goes idle or is cleared, so
// a fresh field is never empty.
const QString kIdleText = QStringLiteral("8");
// The change rule cuts the field to this many characters and shows the print button only once the
// field holds exactly this many.
constexpr int kPhoneLength = 11;

}  // namespace

TForm2::TForm2(TerminalHost& host, QWidget* parent) : QWidget(parent), host_(host), state_(host.state()) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("lavena"));
    // The design-time size; openOver replaces it with the work area.
    setGeometry(247, 142, 881, 961);
    setFont(tahoma(11));
    setAutoFillBackground(true);
    // Falls back to 1024 × 768 at the origin when there is no primary screen.
    workArea = []() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    };
    // The at() calls below rely on this order: 0 delete, 1 service, 2 print.
    il1 = terminalImages();

    img1 = place<QLabel>(this, "img1", 0, 0, 881, 961);
    img1->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // drawn at its own size from the corner

    // Starts at 10 × 10 and hidden; setMessageText gives it the size of each text it shows.
    Label1 = place<QLabel>(this, "Label1", 200, 80, 10, 10);
    Label1->setFont(tahoma(29, true));
    Label1->setStyleSheet(QStringLiteral("color: navy"));
    Label1->hide();

    // Takes exactly the keypad box's rectangle, so when shown it covers the keypad.
    Label_ticket = place<QLabel>(this, "Label_ticket", 152, 400, 535, 233);
    Label_ticket->setFont(tahoma(36, true));
    Label_ticket->setAlignment(Qt::AlignCenter);
    Label_ticket->setWordWrap(true);
    Label_ticket->setAutoFillBackground(true);
    Label_ticket->setStyleSheet(
        QStringLiteral("QLabel { color: black; background-color: white; border: 3px solid maroon; }"));
    Label_ticket->hide();

    const auto button = [this](const char* name, int x, int y, int w, int h, const QString& text, int px) {
        auto* b = place<QPushButton>(this, name, x, y, w, h, text);
        b->setFont(tahoma(px));
        b->setFocusPolicy(Qt::StrongFocus);
        return b;
    };
    SCButton14 =
        button("SCButton14", 136, 128, 561, 73, QStringLiteral("Получить талон на мойку сотрудником"), 29);
    SCButton5 =
        button("SCButton5", 136, 208, 561, 73, QStringLiteral("Получить талон на самообслуживание"), 29);
    SCButton15 = button("SCButton15", 136, 288, 73, 49, QString(), 24);
    SCButton15->setIcon(il1.at(1));
    Edit1 = place<QLineEdit>(this, "Edit1", 216, 288, 401, 47);
    Edit1->setFont(tahoma(32, true));
    // Disabled until a request is accepted; digitClick checks this, so the keypad adds nothing
    // while the window is idle.
    Edit1->setEnabled(false);
    SCButton13 = button("SCButton13", 624, 288, 73, 49, QStringLiteral(" DEL"), 24);
    SCButton13->setIcon(il1.at(0));
    SCButton12 = button("SCButton12", 136, 344, 561, 49, QStringLiteral("Печать талона"), 24);
    SCButton12->setIcon(il1.at(2));
    SCButton12->setFont(tahoma(24, true));
    SCButton12->setStyleSheet(QStringLiteral("QPushButton { color: yellow; background-color: green; }"));
    // Hidden until the field is full; SCButton16 stands in its place 8 pixels lower until then.
    SCButton12->hide();
    SCButton16 = button("SCButton16", 136, 352, 561, 49, QString(), 24);
    SCButton16->setFont(tahoma(24, true));
    SCButton16->setStyleSheet(QStringLiteral("QPushButton { color: maroon; }"));
    for (QPushButton* b : {SCButton15, SCButton13, SCButton12})
        b->setIconSize(QSize(40, 40));
    // The word on the narrow DEL button tells the customer what it does: its image shrinks to leave
    // the whole word room.
    {
        // Example: with 65 pixels of content room and a 40-pixel wide word, the side is 65 − 4 −
        // 40 = 21; the clamp keeps it between 16 and 40.
        QStyleOptionButton option;
        option.initFrom(SCButton13);
        const int room =
            SCButton13->style()->subElementRect(QStyle::SE_PushButtonContents, &option, SCButton13).width();
        const int side =
            std::clamp(room - 4 - SCButton13->fontMetrics().horizontalAdvance(SCButton13->text()), 16, 40);
        SCButton13->setIconSize(QSize(side, side));
    }
    setTabOrder(SCButton5, SCButton14);

    // Two rows of five keys 104 pixels apart; the object names skip SCButton5, but the keypad list
    // follows the digits 1 to 9 and then 0.
    GroupBox1 = place<QGroupBox>(this, "GroupBox1", 152, 400, 535, 233);
    const struct {
        const char* name;
        const char* digit;
        int x, y;
    } keys[] = {{"SCButton1", "1", 8, 16},    {"SCButton2", "2", 112, 16},  {"SCButton3", "3", 216, 16},
                {"SCButton4", "4", 320, 16},  {"SCButton6", "5", 424, 16},  {"SCButton7", "6", 8, 120},
                {"SCButton8", "7", 112, 120}, {"SCButton9", "8", 216, 120}, {"SCButton10", "9", 320, 120},
                {"SCButton11", "0", 424, 120}};
    for (const auto& k : keys) {
        auto* b = place<QPushButton>(GroupBox1, k.name, k.x, k.y, 100, 100, QString::fromLatin1(k.digit));
        b->setFont(tahoma(35, true));
        b->setFocusPolicy(Qt::NoFocus);  // the keypad never takes the focus from the field
        keypad.append(b);
        // Each key captures its own button, so digitClick appends that key's text.
        connect(b, &QPushButton::clicked, this,
                [this, b]() { runGuarded(host_.dialogs(), [&]() { digitClick(b); }); });
    }

    // Timer1 runs after a ticket, Timer2 after a refusal; both stay at 3000 ms until
    // setMessageTime changes them.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(3000);

    onClick(SCButton5, this, &TForm2::SCButton5Click);
    onClick(SCButton14, this, &TForm2::SCButton14Click);
    onClick(SCButton12, this, &TForm2::SCButton12Click);
    onClick(SCButton13, this, &TForm2::SCButton13Click);
    onClick(SCButton15, this, &TForm2::SCButton15Click);
    // Wraps a member handler in runGuarded so that an exception in a timer or text-change slot
    // reaches the host's dialogs.
    const auto guarded = [this](void (TForm2::*h)()) {
        return [this, h]() { runGuarded(host_.dialogs(), [&]() { (this->*h)(); }); };
    };
    connect(Edit1, &QLineEdit::textChanged, this, guarded(&TForm2::Edit1Change));
    connect(Timer1, &QTimer::timeout, this, guarded(&TForm2::Timer1Timer));
    connect(Timer2, &QTimer::timeout, this, guarded(&TForm2::Timer2Timer));
    // The field's filter applies the key rule; the DEL button's filter sees the press before the
    // click.
    Edit1->installEventFilter(this);
    SCButton13->installEventFilter(this);

    FormCreate();
}

Dialogs& TForm2::dialogs() const {
    return host_.dialogs();
}

void TForm2::FormCreate() {
    state_.terminal_state = 0;
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    // The press is not consumed: SCButton13MouseDown resets the text on press, and SCButton13Click
    // then enables the field and resets it again on release.
    if (watched == SCButton13 && event->type() == QEvent::MouseButtonPress && SCButton13->isEnabled()) {
        runGuarded(host_.dialogs(), [this]() { SCButton13MouseDown(); });
    }
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool backspace = key->key() == Qt::Key_Backspace;
        // Only keys that type a character count (Backspace among them), not arrows or Delete.
        if (backspace || (!key->text().isEmpty() && key->text().at(0).isPrint())) {
            QChar typed = backspace ? QChar(u'\b') : key->text().at(0);
            const QChar original = typed;
            // If the key rule swaps the character, the replacement is inserted and the original
            // event is swallowed; if not, the event goes on and the field handles the key itself.
            // Example: a full field at eleven characters with the cursor at the end receives a
            // space, which makes twelve characters, and the change rule cuts the text back to
            // eleven.
            Edit1KeyPress(typed);
            if (typed != original) {
                Edit1->insert(QString(typed));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm2::matches(const QString& code) const {
    // An empty code would be matched by an emptied field and close the gate to customers.
    return !code.isEmpty() && Edit1->text() == code;
}

// Centres horizontally only; the label keeps its vertical position.
void TForm2::centreMessage() {
    Label1->move(width() / 2 - Label1->width() / 2, Label1->y());
}

void TForm2::setMessageText(const QString& text) {
    Label1->setText(text);
    // Measuring lays the text out again, which costs more than the rest of a ticket; the gate shows
    // a handful of texts over and over, so each is measured once per font.
    if (Label1->font() != messageFont_) {
        // The cached sizes were measured in the old font, so a font change discards them all.
        messageSizes_.clear();
        messageFont_ = Label1->font();
    }
    const auto known = messageSizes_.constFind(text);
    if (known != messageSizes_.constEnd()) {
        // Known text: resize from the cache and skip adjustSize.
        Label1->resize(*known);
        return;
    }
    Label1->adjustSize();
    messageSizes_.insert(text, Label1->size());
}

void TForm2::showMessage(const QString& text) {
    setMessageText(text);
    centreMessage();
    Label1->show();
}

// SCButton15, SCButton16 and Label_ticket are not in this list and keep their positions.
void TForm2::shiftControls(int dy) {
    for (QWidget* w : std::initializer_list<QWidget*>{SCButton5, SCButton14, Label1, GroupBox1, Edit1,
                                                      SCButton12, SCButton13}) {
        w->move(w->x(), w->y() + dy);
    }
}

void TForm2::setMessageTime(int ms) {
    messageMs_ = ms;
    // Timer1Timer puts Timer1's interval back to messageMs_ after each run.
    Timer1->setInterval(ms);
    Timer2->setInterval(ms);
}

void TForm2::showMode(bool exitMode) {
    // Entry mode shows SCButton14 again but leaves Label1 as it is.
    if (exitMode)
        Label1->hide();
    SCButton5->setText(exitMode ? QStringLiteral("Получить талон на выезд")
                                : QStringLiteral("Получить талон на самообслуживание"));
    SCButton14->setVisible(!exitMode);
}

void TForm2::openOver(const QPixmap& picture, bool exitMode) {
    img1->setPixmap(picture);
    // Borderless over the whole work area; the layout follows the width that results.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    const QRect area = workArea();
    setGeometry(area);
    img1->setGeometry(0, 0, area.width(), area.height());
    // Example: on a work area 1920 wide, half is 960, SCButton5 (561 wide) moves to x 680, and
    // Edit1 (401 wide) moves to 760, so SCButton13 lands at 760 + 401 + 6 = 1167.
    const int half = width() / 2;
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, SCButton5, GroupBox1, Edit1}) {
        w->move(half - w->width() / 2, w->y());
    }
    SCButton13->move(Edit1->x() + Edit1->width() + 6, SCButton13->y());
    QList<QWidget*> aligned = {SCButton12, SCButton16, SCButton15};
    // In exit mode SCButton14 is hidden, so it is left where it is.
    if (!exitMode)
        aligned.append(SCButton14);
    for (QWidget* w : aligned)
        w->move(SCButton5->x(), w->y());

    // Setting the text runs the change rule, which shows the caption because one character is
    // under eleven.
    Edit1->setText(kIdleText);
    show();
    activateWindow();
    SCButton5->setFocus();
}

void TForm2::digitClick(QPushButton* digit) {
    if (Edit1->isEnabled())
        Edit1->setText(Edit1->text() + digit->text());
}

void TForm2::Edit1Change() {
    SCButton13->setEnabled(true);
    SCButton12->show();
    SCButton16->hide();
    // Example: the idle 8 plus ten digits makes eleven characters, so the print button shows; a
    // twelfth digit makes setText cut the text, and the rule runs again on the eleven that remain.
    const QString first = Edit1->text().left(kPhoneLength);
    if (first.size() < kPhoneLength) {
        SCButton12->hide();
        SCButton16->show();
    } else {
        Edit1->setText(first);  // a longer text changes, and this rule runs again on the cut text
        SCButton12->show();
        SCButton16->hide();
    }
}

void TForm2::Edit1KeyPress(QChar& key) {
    SCButton13->setEnabled(true);
    SCButton12->show();
    SCButton16->hide();
    // Judged on the length before the key lands. At ten characters the key passes and the print
    // button is hidden here, then the change rule shows it; at eleven, the key becomes a space
    // that the change rule cuts off.
    if (Edit1->text().size() >= kPhoneLength) {
        key = QLatin1Char(' ');
        SCButton12->show();
    } else {
        SCButton12->hide();
    }
}

void TForm2::SCButton13MouseDown() {
    Edit1->setText(kIdleText);
}

void TForm2::SCButton13Click() {
    Edit1->setEnabled(true);
    Edit1->setText(kIdleText);
    SCButton16->show();
}

// Leaves terminal_state and the field's text as they are; only the service button's path sets them
// afterwards.
void TForm2::closeByCode() {
    hide();
    Label1->hide();
    Label_ticket->hide();
    SCButton12->hide();
    SCButton16->show();
    SCButton5->setEnabled(true);
    SCButton14->setEnabled(true);
    state_.exit_mode = false;
}

// Neither the field's enabled state nor terminal_state is touched.
void TForm2::resetLook() {
    SCButton5->setEnabled(true);
    SCButton14->setEnabled(true);
    SCButton12->hide();
    Label1->hide();
    Label_ticket->hide();
    Edit1->setText(kIdleText);
    SCButton16->show();
}

void TForm2::acceptRequest() {
    // A refusal still counting down must not cancel the request accepted after it.
    Timer2->stop();
    // Lets the next print press register a visit for this request.
    ticketIssued_ = false;
}

void TForm2::startAfterTicketTimer() {
    // Starting it again while it runs does not lengthen the wait.
    if (!Timer1->isActive())
        Timer1->start();
}

// On DbError the refusal is shown and Timer2 is started unless it is already running, so the
// message clears after the message time; returns false so the caller stops.
bool TForm2::refreshForRequest() {
    try {
        host_.refreshLists();
        return true;
    } catch (const DbError& e) {
        Log::line(QStringLiteral("request not taken: ") + QString::fromUtf8(e.what()));
        Edit1->setText(kIdleText);
        showMessage(QStringLiteral("Нет связи с базой данных. Обратитесь к администратору."));
        if (!Timer2->isActive())
            Timer2->start();
        return false;
    }
}

void TForm2::SCButton5Click() {
    // The close code is checked before exit mode or any database use, so it works in every mode.
    if (matches(host_.closeCode())) {
        closeByCode();
        return;
    }
    // The exit request needs no refresh and keeps the typed text, while the entry branch below
    // resets the field to the idle text.
    if (state_.exit_mode) {
        acceptRequest();
        Edit1->setEnabled(true);
        state_.terminal_state = 2;
        state_.employee_wash = false;
        showMessage(QStringLiteral("Введите номер телефона и распечатайте талон выезда"));
        // Disabling the other request button keeps the customer from switching the kind of
        // request.
        SCButton14->setEnabled(false);
        SCButton16->show();
        SCButton13->setEnabled(true);
        return;
    }
    if (!refreshForRequest())
        return;
    if (state_.posts_free) {
        acceptRequest();
        state_.terminal_state = 2;
        state_.employee_wash = false;
        Edit1->setEnabled(true);
        setMessageText(QStringLiteral("Введите номер телефона и распечатайте талон"));
        Edit1->setText(kIdleText);
        centreMessage();
        Label1->show();
        SCButton14->setEnabled(false);
        SCButton16->show();
        SCButton13->setEnabled(true);
    } else {
        Edit1->setText(kIdleText);
        showMessage(QStringLiteral("Все посты заняты, время ожидания уточните у администратора"));
        if (!Timer2->isActive())
            Timer2->start();
    }
}

void TForm2::SCButton14Click() {
    // The close code works even when the database cannot be reached.
    if (matches(host_.closeCode())) {
        // A failed refresh is ignored; the window closes either way.
        try {
            host_.refreshLists();
        } catch (const DbError&) {
            // Nothing here needs the lists.
        }
        closeByCode();
        return;
    }
    if (!refreshForRequest())
        return;
    if (host_.operatorPostBusy()) {
        showMessage(QStringLiteral("Сотрудник занят"));
        if (!Timer2->isActive())
            Timer2->start();
        return;
    }
    acceptRequest();
    // The operator post uses state 1 with employee_wash set; self-service and exit use state 2
    // with employee_wash cleared.
    state_.terminal_state = 1;
    Edit1->setEnabled(true);
    showMessage(QStringLiteral("Введите номер телефона и распечатайте талон"));
    SCButton5->setEnabled(false);
    SCButton16->show();
    SCButton13->setEnabled(true);
    state_.employee_wash = true;
}

void TForm2::SCButton15Click() {
    // Codes are tried in order: close, then certificate, then report. The first match wins, so a
    // code equal to the close code never reaches the others, and any other text just resets the
    // look.
    Edit1->setEnabled(true);
    if (matches(host_.closeCode())) {
        closeByCode();
        Edit1->setText(kIdleText);
        state_.terminal_state = 0;
        return;
    }
    if (matches(host_.certificateCode())) {
        // resetLook puts the idle text back first, so the code does not stay in the field while
        // the console action runs.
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

void TForm2::Timer1Timer() {
    ticketIssued_ = false;
    Edit1->setEnabled(false);
    // A QTimer repeats until it is stopped, so each timer stops itself to act once.
    Timer1->stop();
    Timer1->setInterval(messageMs_);
    Label_ticket->hide();
    SCButton5->setEnabled(true);
    SCButton14->setEnabled(true);
    SCButton13->setEnabled(true);
    Label1->hide();
    SCButton12->hide();
    SCButton16->show();
    state_.terminal_state = 0;
    Edit1->setText(kIdleText);
}

void TForm2::Timer2Timer() {
    // Unlike Timer1Timer, this leaves the request buttons' enabled state and ticketIssued_ as they
    // are.
    Edit1->setEnabled(false);
    Label1->hide();
    Edit1->setText(kIdleText);
    state_.terminal_state = 0;
    Timer2->stop();
}

}  // namespace lavena
