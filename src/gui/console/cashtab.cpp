// The cash desk tab: tickets paid in cash or by card, payments cancelled, the shift opened, cash
// moved and the shift closed, all through the site's cash desk; a barrier opened by staff and the
// failed openings tried again, through the site's barriers.

#include "gui/console/cashtab.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "domain/clock.h"
#include "gui/console/context.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/widgets.h"
#include "io/log.h"

namespace lavena {

namespace {

// The role under which each list keeps a database id on the item in column 0; pickedId and
// pickAgain read it from column 0 only, so every fill of a list must set it on that item.
constexpr int kIdRole = Qt::UserRole;

// Every amount on the tab goes through here, so status lines, figures and the closing message all
// show money as Money's own text followed by the rouble word.
QString roubles(Money amount) {
    return amount.toText() + QStringLiteral(" руб.");
}

// Builds a read-only list with one column per title. Widths may be fewer than titles, and the last
// column stretches to take the rest. Rows are one text line plus 8 pixels high and are picked
// whole, one at a time, so a pick always names exactly one row.
QTableWidget* makeList(QWidget* parent, const char* name, const QStringList& titles,
                       const QList<int>& widths) {
    auto* list = new QTableWidget(0, int(titles.size()), parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setHorizontalHeaderLabels(titles);
    for (int i = 0; i < widths.size(); ++i)
        list->setColumnWidth(i, widths[i]);
    list->horizontalHeader()->setStretchLastSection(true);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 8);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAlternatingRowColors(true);
    return list;
}

// A read-only text cell, always centred vertically whatever horizontal alignment is asked for.
QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignLeft) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align | Qt::AlignVCenter);
    return item;
}

// The id kept in the picked row of a list; none while no row is picked.
std::optional<qint64> pickedId(const QTableWidget* list) {
    // Single whole-row selection yields at most one row; its id comes from the column 0 item,
    // where each fill stores it under kIdRole.
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return list->item(rows.first().row(), 0)->data(kIdRole).toLongLong();
}

// Picks the row that holds this id again after the list was filled anew; none when it is gone.
void pickAgain(QTableWidget* list, std::optional<qint64> id) {
    // Cleared first so that a list that shrank, or an id that is gone, leaves nothing picked
    // rather than whatever row now sits at the old index.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    if (!id)
        return;
    // Linear search by id: if a refresh moved visit 42 from row 0 to row 3, row 3 is picked; if 42
    // is no longer listed, nothing is.
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->item(row, 0)->data(kIdRole).toLongLong() == *id) {
            list->selectRow(row);
            return;
        }
    }
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& hint) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(hint);
    return edit;
}

QLabel* heading(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setFont(tahoma(15, true));
    return label;
}

// Caption for the barrier status line; any gate other than In reads as the exit barrier.
QString barrierCaption(BarrierGate gate) {
    return gate == BarrierGate::In ? QStringLiteral("Шлагбаум въезда") : QStringLiteral("Шлагбаум выезда");
}

// Why a barrier was opened, with who and for what where staff opened it.
QString causeText(const BarrierOpening& o) {
    // Starts with the cause's own text and adds who and reason only when they are set, joined by
    // commas; a staff opening with a reason and no name gives two parts.
    QStringList parts{openingCauseText(o.cause)};
    if (!o.who.isEmpty())
        parts << o.who;
    if (!o.reason.isEmpty())
        parts << o.reason;
    return parts.join(QStringLiteral(", "));
}

// The opening asked for is the one kept: the same gate, cause, visit and reason.
bool sameOpening(const BarrierOpening& asked, const BarrierOpening& kept) {
    // Compares content, not ids, because the opening built in openBarrier carries no stored id;
    // two awaited openings with the same gate, cause, visit and reason cannot be told apart, and
    // openingDone takes the earlier one.
    return asked.gate == kept.gate && asked.cause == kept.cause && asked.visitId == kept.visitId &&
           asked.reason == kept.reason;
}

}  // namespace

// Lays out two columns, tickets and payments on the left and the shift on the right at 3:2, above
// a barrier strip, then wires buttons and the site's signals. Nothing is read here: the first read
// of the desk and of the failed openings happens in showEvent.
CashTab::CashTab(ConsoleContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("ts4"));
    setFont(tahoma(13));  // the console's face

    // Left: the tickets to pay and the shift's payments.
    unpaid_ = makeList(
        this, "cashUnpaid",
        {QStringLiteral("Время"), QStringLiteral("Пост"), QStringLiteral("Телефон"), QStringLiteral("Сумма")},
        {150, 70, 150, 100});
    payCash_ = makeButton(this, "cashPayCash", QStringLiteral("Наличными"));
    payCard_ = makeButton(this, "cashPayCard", QStringLiteral("Картой"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("cashStatus"));
    status_->setWordWrap(true);
    status_->setFont(tahoma(15, true));
    // Five columns, the first holding the payment number that also serves as its id for picking.
    payments_ = makeList(this, "cashPayments",
                         {QStringLiteral("№"), QStringLiteral("Время"), QStringLiteral("Способ"),
                          QStringLiteral("Сумма"), QStringLiteral("Отметка")},
                         {50, 120, 100, 90, 120});
    cancelReason_ = makeEdit(this, "cashCancelReason", QStringLiteral("Причина отмены"));
    cancel_ = makeButton(this, "cashCancel", QStringLiteral("Отменить оплату"));

    for (QPushButton* button : {payCash_, payCard_}) {
        // The buttons pressed most: big enough to hit without aiming.
        button->setFont(tahoma(15, true));
        button->setMinimumSize(150, 36);
    }
    auto* payRow = new QHBoxLayout;
    payRow->addWidget(new QLabel(QStringLiteral("Оплата талона:"), this));
    payRow->addWidget(payCash_);
    payRow->addWidget(payCard_);
    payRow->addStretch();
    auto* cancelRow = new QHBoxLayout;
    cancelRow->addWidget(cancelReason_, 1);
    cancelRow->addWidget(cancel_);

    auto* left = new QVBoxLayout;
    left->addWidget(heading(this, QStringLiteral("Талоны к оплате")));
    left->addWidget(unpaid_, 3);
    left->addLayout(payRow);
    left->addWidget(status_);
    left->addSpacing(6);
    left->addWidget(heading(this, QStringLiteral("Оплаты смены")));
    left->addWidget(payments_, 2);
    left->addLayout(cancelRow);

    // Right: the shift, its figures and the day's total.
    auto* shiftBox = new QGroupBox(QStringLiteral("Смена"), this);
    // The cashier is typed only to open a shift; while one is open the field shows the shift's
    // cashier and is disabled.
    cashier_ = makeEdit(shiftBox, "cashCashier", QStringLiteral("Фамилия и имя"));
    // One amount field serves opening, putting in, taking out and closing, as the hint below tells
    // staff.
    amount_ = makeEdit(shiftBox, "cashAmount", QStringLiteral("например 1500,50"));
    moveReason_ = makeEdit(shiftBox, "cashMoveReason", QStringLiteral("для внесения и изъятия"));
    openShift_ = makeButton(shiftBox, "cashOpenShift", QStringLiteral("Открыть смену"));
    putIn_ = makeButton(shiftBox, "cashPutIn", QStringLiteral("Внесение"));
    takeOut_ = makeButton(shiftBox, "cashTakeOut", QStringLiteral("Изъятие"));
    closeShift_ = makeButton(shiftBox, "cashCloseShift", QStringLiteral("Закрыть смену"));
    auto* shiftGrid = new QGridLayout(shiftBox);
    shiftGrid->addWidget(new QLabel(QStringLiteral("Кассир:"), shiftBox), 0, 0);
    shiftGrid->addWidget(cashier_, 0, 1, 1, 2);
    shiftGrid->addWidget(new QLabel(QStringLiteral("Сумма, руб.:"), shiftBox), 1, 0);
    shiftGrid->addWidget(amount_, 1, 1, 1, 2);
    shiftGrid->addWidget(new QLabel(QStringLiteral("Причина:"), shiftBox), 2, 0);
    shiftGrid->addWidget(moveReason_, 2, 1, 1, 2);
    shiftGrid->addWidget(openShift_, 3, 1);
    shiftGrid->addWidget(closeShift_, 3, 2);
    shiftGrid->addWidget(putIn_, 4, 1);
    shiftGrid->addWidget(takeOut_, 4, 2);
    auto* hint = new QLabel(QStringLiteral("Сумма — наличные в кассе при открытии, внесённые или изъятые, "
                                           "пересчитанные при закрытии."),
                            shiftBox);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: gray"));
    shiftGrid->addWidget(hint, 5, 0, 1, 3);
    // Equal stretch keeps the two button columns the same width, so open and close line up over
    // put in and take out.
    shiftGrid->setColumnStretch(1, 1);
    shiftGrid->setColumnStretch(2, 1);

    figures_ = new QLabel(this);
    figures_->setObjectName(QStringLiteral("cashFigures"));
    figures_->setWordWrap(true);
    figures_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    figures_->setFont(tahoma(15));
    dayTotal_ = new QLabel(this);
    dayTotal_->setObjectName(QStringLiteral("cashDayTotal"));
    dayTotal_->setWordWrap(true);
    dayTotal_->setFont(tahoma(15));

    // The barrier: opened by staff, and the openings that failed. A strip under both columns, the
    // failed openings under the lists and the opening under the shift.
    barrierBox_ = new QGroupBox(QStringLiteral("Шлагбаум"), this);
    barrierBox_->setObjectName(QStringLiteral("barrierBox"));
    barrierGate_ = new QComboBox(barrierBox_);
    barrierGate_->setObjectName(QStringLiteral("barrierGate"));
    // The gate rides as item data; openBarrier casts it back to BarrierGate, so the items' order
    // does not matter.
    barrierGate_->addItem(QStringLiteral("Въезд"), int(BarrierGate::In));
    barrierGate_->addItem(QStringLiteral("Выезд"), int(BarrierGate::Out));
    barrierReason_ = new QComboBox(barrierBox_);
    barrierReason_->setObjectName(QStringLiteral("barrierReason"));
    // Editable with NoInsert: staff may type a reason of their own, but typed reasons never join
    // the list.
    barrierReason_->setEditable(true);
    barrierReason_->setInsertPolicy(QComboBox::NoInsert);
    barrierReason_->addItems({QStringLiteral("Машина сотрудника"), QStringLiteral("Спецтранспорт"),
                              QStringLiteral("Сбой оплаты"), QStringLiteral("Проверка шлагбаума")});
    // No reason is given until staff give one.
    barrierReason_->setCurrentIndex(-1);
    // The placeholder shows only while the text is empty, which the index of -1 above and the
    // clearing after each opening keep.
    barrierReason_->lineEdit()->setPlaceholderText(QStringLiteral("Причина открытия"));
    barrierOpen_ = makeButton(barrierBox_, "barrierOpen", QStringLiteral("Открыть шлагбаум"));
    barrierStatus_ = new QLabel(barrierBox_);
    barrierStatus_->setObjectName(QStringLiteral("barrierStatus"));
    barrierStatus_->setWordWrap(true);
    barrierStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    barrierFailed_ = makeList(barrierBox_, "barrierFailed",
                              {QStringLiteral("Время"), QStringLiteral("Шлагбаум"), QStringLiteral("Причина"),
                               QStringLiteral("Визит"), QStringLiteral("Ошибка")},
                              {80, 70, 190, 50});
    // Three rows under its header: the failures of two days are few, and the lists above keep room.
    barrierFailed_->setFixedHeight(barrierFailed_->horizontalHeader()->sizeHint().height() +
                                   3 * barrierFailed_->verticalHeader()->defaultSectionSize() + 4);
    // Acts on the picked failed opening; enableBarrierButtons keeps it disabled while none is
    // picked.
    barrierRepeat_ = makeButton(barrierBox_, "barrierRepeat", QStringLiteral("Повторить открытие"));

    auto* failedHead = new QHBoxLayout;
    failedHead->addWidget(new QLabel(QStringLiteral("Не открылись:"), barrierBox_));
    failedHead->addStretch();
    failedHead->addWidget(barrierRepeat_);
    auto* failedSide = new QVBoxLayout;
    failedSide->addLayout(failedHead);
    failedSide->addWidget(barrierFailed_);
    auto* openSide = new QGridLayout;
    openSide->addWidget(barrierGate_, 0, 0);
    openSide->addWidget(barrierReason_, 0, 1);
    openSide->addWidget(barrierOpen_, 1, 1);
    openSide->addWidget(barrierStatus_, 2, 0, 1, 2);
    openSide->setColumnStretch(1, 1);
    openSide->setRowStretch(2, 1);
    // The failed list takes three parts and the opening controls two, the same split as the
    // columns above, so the strip lines up under them.
    auto* strip = new QHBoxLayout(barrierBox_);
    strip->setSpacing(16);
    strip->addLayout(failedSide, 3);
    strip->addLayout(openSide, 2);

    auto* right = new QVBoxLayout;
    right->addWidget(shiftBox);
    right->addWidget(heading(this, QStringLiteral("Смена в цифрах")));
    right->addWidget(figures_);
    right->addSpacing(6);
    right->addWidget(heading(this, QStringLiteral("За день")));
    right->addWidget(dayTotal_);
    right->addStretch(1);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(10, 10, 10, 10);
    whole->addLayout(columns, 1);
    whole->addWidget(barrierBox_);

    // Each action reads its inputs from the widgets at the moment of the click.
    onClick(payCash_, this, &CashTab::payInCash);
    onClick(payCard_, this, &CashTab::payByCard);
    onClick(cancel_, this, &CashTab::cancelPayment);
    onClick(openShift_, this, &CashTab::openShift);
    onClick(putIn_, this, &CashTab::putIn);
    onClick(takeOut_, this, &CashTab::takeOut);
    onClick(closeShift_, this, &CashTab::closeShift);
    onClick(barrierOpen_, this, &CashTab::openBarrier);
    onClick(barrierRepeat_, this, &CashTab::repeatOpening);
    // Picking a row changes which of pay and cancel may be pressed, so the buttons follow each
    // selection change; the fills block these signals while rebuilding and call the enabling
    // methods themselves.
    connect(unpaid_, &QTableWidget::itemSelectionChanged, this, &CashTab::enableButtons);
    connect(payments_, &QTableWidget::itemSelectionChanged, this, &CashTab::enableButtons);
    connect(barrierFailed_, &QTableWidget::itemSelectionChanged, this, &CashTab::enableBarrierButtons);

    // The desk changes here, at the other gate's console, and with every exit ticket issued. It is
    // read only while the tab is seen: a gate PC whose console stays hidden behind the terminal
    // reads nothing more after each ticket, and the tab reads the desk anew when it is shown.
    Site& site = context_.site;
    // A hidden tab skips the read entirely; showEvent reads everything when the tab appears, so
    // nothing is missed.
    const auto refreshSeen = [this] {
        if (isVisible())
            refreshQuietly();
    };
    connect(&site.cashDesk(), &CashDesk::changed, this, refreshSeen);
    connect(&site, &Site::listsRefreshed, this, refreshSeen);
    // The day total follows each refresh of the current figures even while hidden, since it only
    // formats the figures passed in and reads nothing.
    connect(&site, &Site::nowRefreshed, this, &CashTab::showDayTotal);
    // The barriers change with the settings saved, a board answering or not, an opening kept.
    connect(&site, &Site::barriersChanged, this, [this] {
        // Shown or hidden even while the tab is not visible, so the strip is already right when
        // the tab appears; only the database read waits for visibility.
        showBarrierControls();
        if (isVisible())
            refreshBarriersQuietly();
    });
    // Both outcomes go to one handler, which tells them apart by the opening's ok flag.
    connect(&site.barriers(), &Barriers::opened, this, &CashTab::openingDone);
    connect(&site.barriers(), &Barriers::openingFailed, this, &CashTab::openingDone);
    enableButtons();
    showBarrierControls();
}

Dialogs& CashTab::dialogs() const {
    return context_.dialogs();
}

// Each time the tab appears, the desk and the failed openings are read anew, covering the changes
// skipped while it was hidden.
void CashTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshQuietly();
    refreshBarriersQuietly();
}

void CashTab::refreshQuietly() {
    // Called from signals, some emitted inside the desk's own calls: nothing may be thrown back.
    try {
        refresh();
    } catch (const std::exception& e) {
        // A failed read leaves desk_ and the lists as they were; only the status line shows why.
        const QString why = QString::fromUtf8(e.what());
        // The lists are refreshed after every ticket: a database that stays away is logged once.
        if (why != readFailure_)
            Log::line(QStringLiteral("cash desk not read: ") + why);
        // Remembered so that the next failure is logged only when its text differs, and so refresh
        // knows a failure message is on the status line to clear.
        readFailure_ = why;
        status_->setText(QStringLiteral("Касса не прочитана: ") + why);
    }
}

// Reads availability, then the desk snapshot into desk_; if a read throws, nothing below runs and
// the old snapshot stays on screen. All three views and the buttons are then drawn from that one
// snapshot.
void CashTab::refresh() {
    const CashDesk& desk = context_.site.cashDesk();
    available_ = desk.available();
    desk_ = desk.read();
    // The status is cleared only when it holds a read failure, so a message set by a button is not
    // wiped by the ordinary refreshes that follow it.
    if (!readFailure_.isEmpty()) {
        readFailure_.clear();
        status_->clear();
    }
    showUnpaid();
    showPayments();
    showShift();
    enableButtons();
}

// Today's times show to the second; older ones show day, month, hours and minutes, e.g. a ticket
// from yesterday at 14:05:30 reads with its date and 14:05.
QString CashTab::timeText(const QDateTime& at) const {
    if (at.date() == context_.clock().today())
        return at.time().toString(QStringLiteral("HH:mm:ss"));
    return at.toString(QStringLiteral("dd.MM HH:mm"));
}

void CashTab::showUnpaid() {
    // The pick is taken before the fill and signals are blocked during it, so rebuilding neither
    // fires enableButtons on half-built rows nor loses the row staff had picked.
    const std::optional<qint64> picked = pickedId(unpaid_);
    const QSignalBlocker quiet(unpaid_);
    unpaid_->setRowCount(int(desk_.unpaid.size()));
    for (int row = 0; row < desk_.unpaid.size(); ++row) {
        const UnpaidExit& u = desk_.unpaid[row];
        // Only the phone's tail is shown, after an ellipsis; an empty phone leaves the cell empty.
        const QString phone = u.phone.isEmpty() ? QString() : QStringLiteral("…") + phoneTail(u.phone);
        // The visit id is stored on the time cell because column 0 is where pickedId looks.
        QTableWidgetItem* time = cell(timeText(QDateTime(u.dateOut, u.timeOut)));
        time->setData(kIdRole, u.visitId);
        unpaid_->setItem(row, 0, time);
        unpaid_->setItem(row, 1, cell(QString::number(u.postType), Qt::AlignHCenter));
        unpaid_->setItem(row, 2, cell(phone));
        unpaid_->setItem(row, 3, cell(u.amount.toText(), Qt::AlignRight));
    }
    pickAgain(unpaid_, picked);
}

void CashTab::showPayments() {
    const std::optional<qint64> picked = pickedId(payments_);
    const QSignalBlocker quiet(payments_);
    const int count = int(desk_.payments.size());
    payments_->setRowCount(count);
    // The latest first, as the tickets above.
    for (int i = 0; i < count; ++i) {
        // The snapshot is read oldest first and shown newest first: with 3 payments, row 0 shows
        // index 2 and row 2 shows index 0.
        const Payment& p = desk_.payments[count - 1 - i];
        // A cancelling payment is marked with the number it cancels and its reason, a cancelled
        // one as cancelled; either mark greys the whole row.
        QString mark;
        if (p.cancels)
            mark = QStringLiteral("отмена № %1: %2").arg(*p.cancels).arg(p.reason);
        else if (desk_.cancelledBy.contains(p.id))
            mark = QStringLiteral("отменена");
        QTableWidgetItem* number = cell(QString::number(p.id), Qt::AlignRight);
        number->setData(kIdRole, p.id);
        payments_->setItem(i, 0, number);
        payments_->setItem(i, 1, cell(timeText(p.paidAt)));
        payments_->setItem(i, 2, cell(payMethodText(p.method)));
        payments_->setItem(i, 3, cell(p.amount.toText(), Qt::AlignRight));
        payments_->setItem(i, 4, cell(mark));
        if (!mark.isEmpty()) {
            for (int column = 0; column < payments_->columnCount(); ++column)
                payments_->item(i, column)->setForeground(Qt::gray);
        }
    }
    pickAgain(payments_, picked);
}

void CashTab::showShift() {
    // An unavailable desk shows only the restart notice; the cashier field is left as it was.
    if (!available_) {
        figures_->setText(QStringLiteral(
            "Касса недоступна: база данных ещё не обновлена для кассы. Перезапустите программу."));
        return;
    }
    if (!desk_.shift) {
        figures_->setText(QStringLiteral("Смена не открыта.\nОткройте смену, чтобы принимать оплату."));
        if (!cashier_->isEnabled())  // the shift just closed: the next cashier types their own name
            cashier_->clear();
        return;
    }
    const Shift& s = *desk_.shift;
    const ShiftFigures& f = desk_.figures;
    // Refilled from the open shift on every refresh, so the field always names the shift's cashier
    // rather than what was typed.
    cashier_->setText(s.cashier);
    // A count and its sum, the sum in roubles, for the cash, card and cancelled lines.
    const auto counted = [](const PaidCount& c) {
        return QStringLiteral("%1 шт., %2").arg(c.count).arg(roubles(c.sum));
    };
    QStringList lines;
    lines << QStringLiteral("Кассир: %1").arg(s.cashier)
          << QStringLiteral("Смена с %1").arg(s.openedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm")))
          << QStringLiteral("В кассе при открытии: %1").arg(roubles(s.cashAtOpen))
          << QStringLiteral("Наличными: %1").arg(counted(f.cash))
          << QStringLiteral("Картой: %1").arg(counted(f.card))
          << QStringLiteral("Отменено: %1").arg(counted(f.cancelled))
          << QStringLiteral("Внесено: %1, изъято: %2").arg(roubles(f.putIn), roubles(f.takenOut))
          << QStringLiteral("Должно быть в кассе: %1").arg(roubles(f.expectedCash));
    figures_->setText(lines.join(QLatin1Char('\n')));
}

void CashTab::enableButtons() {
    // Everything below derives from this: no desk or no open shift means no payments, moves or
    // closing.
    const bool shift = available_ && desk_.shift.has_value();
    const bool ticket = shift && pickedId(unpaid_).has_value();
    // A payment can be cancelled only if it is not itself a cancellation, has a real method and
    // has not been cancelled already; payment 7 listed in cancelledBy stays disabled.
    bool cancellable = false;
    if (const std::optional<qint64> id = pickedId(payments_); shift && id) {
        for (const Payment& p : std::as_const(desk_.payments)) {
            if (p.id == *id)
                cancellable = !p.cancels && p.method != PayMethod::None && !desk_.cancelledBy.contains(p.id);
        }
    }
    payCash_->setEnabled(ticket);
    payCard_->setEnabled(ticket);
    cancel_->setEnabled(cancellable);
    cancelReason_->setEnabled(shift);
    // Opening a shift and typing the cashier are allowed only while no shift is open; the amount
    // field stays enabled whenever the desk is available since it serves opening as well as the
    // moves.
    openShift_->setEnabled(available_ && !shift);
    cashier_->setEnabled(available_ && !shift);
    amount_->setEnabled(available_);
    moveReason_->setEnabled(shift);
    putIn_->setEnabled(shift);
    takeOut_->setEnabled(shift);
    closeShift_->setEnabled(shift);
}

void CashTab::showDayTotal(const NowFigures& figures) {
    // A price that cannot be read leaves the total as it was, as on the work tab.
    if (!figures.cashTotal)
        return;
    // The paid line comes from the figures' own formatting under the cash total.
    dayTotal_->setText(
        QStringLiteral("Итого в кассе: %1\n%2").arg(figures.cashTotal->toText(), figures.paid.line()));
}

// --- the buttons ---

void CashTab::act(const std::function<void()>& work) {
    // A failed action refreshes first, so the screen matches whatever the database now holds, then
    // rethrows so the error still leaves with its message.
    try {
        work();
    } catch (...) {
        refreshQuietly();
        throw;
    }
}

void CashTab::payInCash() {
    pay(PayMethod::Cash);
}

void CashTab::payByCard() {
    pay(PayMethod::Card);
}

void CashTab::pay(PayMethod method) {
    // The visit is taken from the pick before anything changes; with no pick the error is thrown
    // before the status line is touched.
    const std::optional<qint64> visit = pickedId(unpaid_);
    if (!visit)
        throw std::runtime_error("Выберите талон в списке «Талоны к оплате».");
    status_->clear();
    act([&]() {
        // Said only once the payment is stored: the screen never shows a payment the database lacks.
        const Payment p = context_.site.cashDesk().pay(*visit, method);
        status_->setText(
            QStringLiteral("Оплачено: %1, %2").arg(roubles(p.amount), payMethodText(p.method).toLower()));
    });
}

void CashTab::cancelPayment() {
    const std::optional<qint64> payment = pickedId(payments_);
    if (!payment)
        throw std::runtime_error("Выберите оплату в списке «Оплаты смены».");
    status_->clear();
    act([&]() {
        // The reason goes as typed; the line shown uses the reason returned by the desk and the
        // amount negated, so a cancellation of -300 reads as 300 returned.
        const Payment c = context_.site.cashDesk().cancel(*payment, cancelReason_->text());
        // Fields are cleared only after the desk accepts, so a refused action keeps the typed text
        // for another try.
        cancelReason_->clear();
        status_->setText(QStringLiteral("Оплата № %1 отменена: %2 возвращено, %3")
                             .arg(*payment)
                             .arg(roubles(Money() - c.amount), c.reason));
    });
}

void CashTab::openShift() {
    status_->clear();
    act([&]() {
        // Cashier and amount go as raw text; reading and checking them is the desk's part, and its
        // errors pass out through act.
        const Shift s = context_.site.cashDesk().openShift(cashier_->text(), amount_->text());
        amount_->clear();
        status_->setText(
            QStringLiteral("Смена открыта: кассир %1, в кассе %2").arg(s.cashier, roubles(s.cashAtOpen)));
    });
}

void CashTab::putIn() {
    status_->clear();
    act([&]() {
        const CashMove m = context_.site.cashDesk().putIn(amount_->text(), moveReason_->text());
        amount_->clear();
        moveReason_->clear();
        status_->setText(QStringLiteral("Внесено: %1 (%2)").arg(roubles(m.amount), m.reason));
    });
}

void CashTab::takeOut() {
    status_->clear();
    act([&]() {
        const CashMove m = context_.site.cashDesk().takeOut(amount_->text(), moveReason_->text());
        amount_->clear();
        moveReason_->clear();
        // Shown negated as in the cancellation: a move of -500 reads as 500 taken out.
        status_->setText(QStringLiteral("Изъято: %1 (%2)").arg(roubles(Money() - m.amount), m.reason));
    });
}

void CashTab::closeShift() {
    status_->clear();
    act([&]() {
        // The counted cash is the amount field's text; the report dialog opens only after the
        // status line says the shift closed.
        const ShiftClosing closing = context_.site.cashDesk().closeShift(amount_->text());
        amount_->clear();
        status_->setText(QStringLiteral("Смена закрыта"));
        dialogs().message(closingText(closing));
    });
}

// --- the barrier ---

void CashTab::showBarrierControls() {
    // Hidden and disabled alike: nothing of a barrier the wash does not have can be pressed.
    const bool any = context_.site.barriers().any();
    // With no barrier the strip takes no room at all in the layout.
    barrierBox_->setVisible(any);
    barrierBox_->setEnabled(any);
}

void CashTab::refreshBarriersQuietly() {
    // A wash without barriers never asks the database for openings.
    if (!context_.site.barriers().any())
        return;
    try {
        refreshBarriers();
    } catch (const std::exception& e) {
        const QString why = QString::fromUtf8(e.what());
        if (why != barrierReadFailure_)
            Log::line(QStringLiteral("failed barrier openings not read: ") + why);
        barrierReadFailure_ = why;
        barrierStatus_->setText(QStringLiteral("Открытия не прочитаны: ") + why);
    }
}

void CashTab::refreshBarriers() {
    // failed_ is replaced before the list is redrawn, because repeatOpening finds the picked row's
    // opening by id in it; if the read throws, failed_ and the list keep their last contents.
    failed_ = context_.site.barriers().failedOpenings();
    if (!barrierReadFailure_.isEmpty()) {
        barrierReadFailure_.clear();
        barrierStatus_->clear();
    }
    const std::optional<qint64> picked = pickedId(barrierFailed_);
    const QSignalBlocker quiet(barrierFailed_);
    const int count = int(failed_.size());
    barrierFailed_->setRowCount(count);
    // The latest first.
    for (int i = 0; i < count; ++i) {
        // Newest first, as with the payments.
        const BarrierOpening& o = failed_[count - 1 - i];
        QTableWidgetItem* time = cell(timeText(o.openedAt));
        time->setData(kIdRole, o.id);
        barrierFailed_->setItem(i, 0, time);
        barrierFailed_->setItem(i, 1, cell(barrierGateText(o.gate)));
        barrierFailed_->setItem(i, 2, cell(causeText(o)));
        barrierFailed_->setItem(i, 3,
                                cell(o.visitId ? QString::number(*o.visitId) : QString(), Qt::AlignRight));
        barrierFailed_->setItem(i, 4, cell(o.error));
        // Tooltips carry each cell's full text, since causes and errors are wider than their
        // narrow columns.
        for (int column = 0; column < barrierFailed_->columnCount(); ++column)
            barrierFailed_->item(i, column)->setToolTip(barrierFailed_->item(i, column)->text());
    }
    pickAgain(barrierFailed_, picked);
    enableBarrierButtons();
}

void CashTab::enableBarrierButtons() {
    barrierRepeat_->setEnabled(pickedId(barrierFailed_).has_value());
}

// The opening is appended to awaited_ before asking, because a failing board reports during ask
// itself; if ask throws, the entry just added is taken off the back and the pending status cleared
// before the error goes on.
void CashTab::await(const BarrierOpening& opening, const std::function<void()>& ask) {
    barrierStatus_->setText(barrierCaption(opening.gate) + QStringLiteral(": открывается…"));
    // A board that does not answer fails the opening before the call returns: it is awaited first.
    awaited_ << opening;
    try {
        ask();
    } catch (...) {
        awaited_.removeLast();
        barrierStatus_->clear();
        throw;
    }
}

// Takes the first awaited opening that matches the reported one, removes it and shows the outcome;
// openings this tab did not ask for match nothing and leave the status line alone.
void CashTab::openingDone(const BarrierOpening& opening) {
    for (auto it = awaited_.begin(); it != awaited_.end(); ++it) {
        if (!sameOpening(*it, opening))
            continue;
        awaited_.erase(it);
        const QString gate = barrierCaption(opening.gate);
        // Three outcomes: opened, with its cause; failed with no error text; failed with the
        // error.
        if (opening.ok)
            barrierStatus_->setText(QStringLiteral("%1 открыт (%2).").arg(gate, causeText(opening)));
        else if (opening.error.isEmpty())
            barrierStatus_->setText(QStringLiteral("%1 не открылся.").arg(gate));
        else
            barrierStatus_->setText(QStringLiteral("%1 не открылся: %2").arg(gate, opening.error));
        return;
    }
}

void CashTab::openBarrier() {
    BarrierOpening asked;
    asked.gate = BarrierGate(barrierGate_->currentData().toInt());
    asked.cause = OpeningCause::Staff;
    // The text goes to openByStaff as typed while the trimmed text is kept for matching, so a
    // reason typed with a trailing space is sent with it and awaited without it.
    const QString reason = barrierReason_->currentText();
    asked.reason = reason.trimmed();
    await(asked, [&] { context_.site.barriers().openByStaff(asked.gate, reason); });
    // Reset only after the call returns; a thrown error leaves the gate and reason for another
    // try.
    barrierReason_->setCurrentIndex(-1);
    barrierReason_->clearEditText();
}

void CashTab::repeatOpening() {
    const std::optional<qint64> id = pickedId(barrierFailed_);
    if (!id)
        throw std::runtime_error("Выберите открытие в списке «Не открылись».");
    // The picked id is looked up in failed_, the snapshot behind the list; an id no longer in it
    // does nothing.
    for (const BarrierOpening& listed : std::as_const(failed_)) {
        if (listed.id == *id) {
            // The list is read anew while the opening is tried: the row is held by a copy.
            const BarrierOpening failed = listed;
            await(failed, [&] { context_.site.barriers().repeat(failed); });
            return;
        }
    }
}

// Builds the closing message: expected, counted and the difference, then a blank line, then
// whether the report went to paper and, if not, why and where the file went.
QString CashTab::closingText(const ShiftClosing& closing) const {
    const Shift& s = closing.report.shift;
    const Money d = closing.difference;
    QString difference;
    // The sign picks the wording: a difference of 50 reads +50 with surplus, -50 keeps Money's own
    // text with shortage, and zero shows the amount alone.
    if (d > Money())
        difference = QStringLiteral("+%1 (излишек)").arg(roubles(d));
    else if (d < Money())
        difference = QStringLiteral("%1 (недостача)").arg(roubles(d));
    else
        difference = roubles(d);
    QStringList lines;
    // A missing expected or counted amount shows as zero.
    lines << QStringLiteral("Смена закрыта. Кассир: %1.").arg(s.cashier)
          << QStringLiteral("Должно быть в кассе: %1").arg(roubles(s.cashExpected.value_or(Money())))
          << QStringLiteral("Пересчитано: %1").arg(roubles(s.cashCounted.value_or(Money())))
          << QStringLiteral("Разница: %1").arg(difference) << QString();
    if (closing.onPaper) {
        lines << QStringLiteral("Отчёт смены напечатан.");
    } else {
        QString why = closing.notPrinted;
        // With no reason from the closing, the settings decide the wording: printing on means no
        // printer, printing off means printing is disabled.
        if (why.isEmpty()) {
            why = context_.settings().printingEnabled() ? QStringLiteral("принтера нет")
                                                        : QStringLiteral("печать выключена");
        }
        lines << QStringLiteral("Отчёт смены не напечатан: %1.").arg(why);
        // Without paper, staff are told the file the report went to, or that none was saved.
        lines << (closing.file.isEmpty() ? QStringLiteral("Файл отчёта не сохранён.")
                                         : QStringLiteral("Отчёт сохранён в файл: %1").arg(closing.file));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace lavena
