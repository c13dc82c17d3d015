// The work tab: today's visits in service and served, free self-service posts, the operator post,
// the cash total, the printer lines and the copy of a ticket.

#include "gui/console/worktab.h"

#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <stdexcept>

#include "domain/clock.h"
#include "domain/texts.h"
#include "gate/gate.h"
#include "gate/state.h"
#include "gui/console/context.h"
#include "gui/console/visitcells.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/spinfield.h"
#include "gui/widgets/textgrid.h"
#include "gui/widgets/widgets.h"
#include "io/printqueue.h"
#include "print/printertexts.h"
#include "store/store.h"
#include "ui_worktab.h"

namespace lavena {

WorkTab::WorkTab(ConsoleContext& context, std::function<int()> posts, QWidget* parent)
    : QWidget(parent), context_(context), posts_(std::move(posts)) {
    setFont(tahoma(13));  // the console's face
    Ui::WorkTab form;
    form.setupUi(this);
    applyFormFonts(this);
    freePosts_ = formControl<SpinField>(this, "se_freepostov");
    operatorPost_ = formControl<QComboBox>(this, "cbb_post1");
    openEntryButton_ = formControl<QPushButton>(this, "SCButton6");
    openExitButton_ = formControl<QPushButton>(this, "SCButton7");
    refreshButton_ = formControl<QPushButton>(this, "SCButton5");
    inService_ = formControl<TextGrid>(this, "ncgrd_in");
    served_ = formControl<TextGrid>(this, "ncgrd_out");
    cashTotal_ = formControl<QLabel>(this, "Label4");
    paidTotal_ = formControl<QLabel>(this, "Label_paid");
    networkDriveWarning_ = formControl<QLabel>(this, "Label_netdrive");
    printerLine_ = formControl<QLabel>(this, "Label_printer");
    notPrintedLine_ = formControl<QLabel>(this, "Label_notprinted");
    reprintButton_ = formControl<QPushButton>(this, "btn_reprint");

    inService_->setColumns({QStringLiteral("Время въезда"), QStringLiteral("Номер мобильника"),
                            QStringLiteral("Пост"), QStringLiteral("ID тарифа")},
                           {100, 200, 50, 80});
    served_->setColumns(
        {QStringLiteral("Время въезда"), QStringLiteral("Номер мобильника"), QStringLiteral("Время выезда"),
         QStringLiteral("Пост"), QStringLiteral("ID тарифа"), QStringLiteral("Цена")},
        {100, 200, 100, 80, 80, 80});
    for (TextGrid* list : {inService_, served_}) {
        list->setRows(5);
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, list](const QModelIndex& current) {
                    if (current.isValid())
                        pickedList_ = list;
                });
    }
    cashTotal_->adjustSize();  // sized to its text in the face it shows it in

    onClick(refreshButton_, this, &WorkTab::refresh);
    onClick(reprintButton_, this, &WorkTab::reprintTicket);
    connect(openEntryButton_, &QPushButton::clicked, this,
            [this]() { runGuarded(dialogs(), [this]() { openTerminal(false); }); });
    connect(openExitButton_, &QPushButton::clicked, this,
            [this]() { runGuarded(dialogs(), [this]() { openTerminal(true); }); });
}

Dialogs& WorkTab::dialogs() const {
    return context_.dialogs();
}

bool WorkTab::operatorPostBusy() const {
    return operatorPost_->currentIndex() != 0;
}

void WorkTab::markOperatorPostBusy() {
    operatorPost_->setCurrentIndex(1);
}

void WorkTab::warnOfNetworkDrive() {
    networkDriveText_ = QStringLiteral(
        "База данных лежит на сетевом диске: так её можно повредить. Для двух компьютеров "
        "на въезде и выезде используйте сервер базы данных (см. руководство).");
    showDatabaseWarnings();
}

void WorkTab::warnOfBackup(const QString& why) {
    backupText_ = why.isEmpty() ? QString() : QStringLiteral("Копия базы данных не сделана: ") + why;
    showDatabaseWarnings();
}

void WorkTab::warnOfServer(bool away) {
    serverText_ = away ? QStringLiteral(
                             "Нет связи с сервером базы данных: программа подключается снова каждые "
                             "несколько секунд.")
                       : QString();
    showDatabaseWarnings();
}

void WorkTab::showDatabaseWarnings() {
    QStringList lines;
    for (const QString* line : {&serverText_, &networkDriveText_, &backupText_}) {
        if (!line->isEmpty())
            lines << *line;
    }
    const QString text = lines.join(QLatin1Char(' '));
    networkDriveWarning_->setToolTip(text);
    networkDriveWarning_->setText(text);
    networkDriveWarning_->setVisible(!text.isEmpty());
}

std::optional<WorkTab::StaleGrids> WorkTab::applyOwnChanges(const QDate& today) {
    Store& store = context_.store;
    if (!today_.valid || today_.day != today || !today_.othersVersion)
        return std::nullopt;
    if (store.othersVersion(today) != today_.othersVersion)
        return std::nullopt;  // the other gate wrote: read the day anew
    if (today_.takings.locale() != QLocale())
        return std::nullopt;  // prices are read in the locale of the moment
    const std::optional<QVector<Store::VisitChange>> changes = store.ownChangesSince(today_.ownMark);
    if (!changes)
        return std::nullopt;
    VisitRows& open = *today_.open;
    VisitRows& served = *today_.served;

    // The whole batch is checked before the lists change, so that one the lists cannot take leaves
    // them as they were for the full read.
    QSet<qint64> entered, left;
    for (const Store::VisitChange& c : *changes) {
        const qint64 id = c.visit.id;
        if (!c.settled) {
            if (c.visit.dateIn == today)
                entered.insert(id);
            continue;
        }
        if (left.contains(id) || (!entered.contains(id) && open.indexOfKey(id) < 0))
            return std::nullopt;  // a visit these lists never held
        left.insert(id);
    }

    // A grid that shows a kept list as it is hears of each row that comes or goes, and keeps what
    // staff picked; one that does not is shown its list anew afterwards.
    const auto showsAsItIs = [](const TextGrid* grid, const VisitRows& rows) {
        const auto* cells = dynamic_cast<const VisitCells*>(grid->cells()->source());
        return cells && &cells->visits() == &rows && !grid->cells()->hasEdits();
    };
    const bool openLive = showsAsItIs(inService_, open);
    const bool servedLive = showsAsItIs(served_, served);
    StaleGrids stale;
    for (const Store::VisitChange& c : *changes) {
        if (!c.settled) {
            if (c.visit.dateIn != today)
                continue;
            if (openLive)
                inService_->cells()->insertSourceRow(int(open.insertionPoint(c.visit.id)),
                                                     [&] { open.insertByKey(c.visit); });
            else
                open.insertByKey(c.visit);
            stale.open = !openLive;
            continue;
        }
        const qsizetype i = open.indexOfKey(c.visit.id);
        Visit v = open.at(i);
        if (openLive)
            inService_->cells()->removeSourceRow(int(i), [&] { open.removeAt(i); });
        else
            open.removeAt(i);
        stale.open = !openLive;
        v.dateOut = c.visit.dateOut;
        v.timeOut = c.visit.timeOut;
        v.price = c.visit.price;
        if (v.dateOut != today)
            continue;
        if (servedLive)
            served_->cells()->insertSourceRow(int(served.insertionPoint(v.id)),
                                              [&] { served.insertByKey(v); });
        else
            served.insertByKey(v);
        stale.served = !servedLive;
        today_.takings.add(v.price, minutesBetween(v.timeIn, v.timeOut));
        today_.paid.add(c.charge);
    }
    // The first price that is not a number is the first in the list's order, which the order of
    // the tickets need not be: the rare list that holds one is summed again.
    if (today_.takings.hasBadPrice()) {
        today_.takings = Takings(PricePolicy::workTab());
        today_.takings.addAll(served);
    }
    today_.ownMark = store.ownChangeMark();
    return stale;
}

void WorkTab::refresh() {
    Store& store = context_.store;
    const QDate today = context_.clock().today();
    const auto show = [](TextGrid* grid, const std::shared_ptr<VisitRows>& rows,
                         QList<VisitCells::Column> columns) {
        grid->cells()->showSource(std::make_shared<VisitCells>(rows, std::move(columns)));
    };
    if (const std::optional<StaleGrids> stale = applyOwnChanges(today)) {
        // A text typed into a cell still gives way to what is stored.
        if (stale->open || inService_->cells()->hasEdits())
            show(inService_, today_.open, VisitCells::inService());
        if (stale->served || served_->cells()->hasEdits())
            show(served_, today_.served, VisitCells::served());
    } else {
        // In service: all of today's open visits; then served today. A failure leaves the lists as
        // far as they were read. The lists the grids show are replaced, not changed.
        today_.valid = false;
        const std::optional<qint64> others = store.othersVersion(today);
        const qint64 mark = store.ownChangeMark();
        today_.open = std::make_shared<VisitRows>(store.openVisitRows(today));
        show(inService_, today_.open, VisitCells::inService());
        today_.served = std::make_shared<VisitRows>(store.servedVisitRows(today));
        show(served_, today_.served, VisitCells::served());
        // The takings: minutes × the price written into each visit at its exit, so the total
        // neither changes when a tariff is edited later nor costs a query per visit.
        today_.takings = Takings(PricePolicy::workTab());
        today_.takings.addAll(*today_.served);
        today_.paid = store.paidLeftBetween(today, today);
        today_.day = today;
        today_.othersVersion = others;
        today_.ownMark = mark;
        today_.valid = true;
    }

    // The post counts come from the in-service rows.
    const PostCounts open = countPosts(*today_.open);
    const int posts = posts_();
    if (freePosts_->value() != posts - open.selfService)  // setting it lays its text out again
        freePosts_->setValue(posts - open.selfService);
    context_.state.postsFree = posts > open.selfService;
    // Only the operator sets the post back to free.
    if (open.operatorPost > 0)
        operatorPost_->setCurrentIndex(1);

    const QString total = today_.takings.total().toText();
    if (total != cashTotal_->text()) {  // an entry leaves the total as it was: no new measuring
        cashTotal_->setText(total);
        cashTotal_->adjustSize();
    }
    paidTotal_->setText(today_.paid.line());
    showPrinterStatus();
}

void WorkTab::showLine(QLabel* label, const QString& text) {
    label->setToolTip(text);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
}

void WorkTab::showPrinterStatus() {
    PrintQueue* queue = context_.services.printQueue;
    if (!queue) {
        printerLine_->clear();
        return;
    }
    const PrinterState state = queue->defaultPrinter();
    printerLine_->setStyleSheet(state.ready() ? QStringLiteral("color: green")
                                              : QStringLiteral("color: red"));
    showLine(printerLine_, printerStatusText(state));
}

void WorkTab::ticketNotPrinted(const QString& ticket, const QString& why) {
    showLine(notPrintedLine_, ticket + QStringLiteral(" не напечатан: ") + why);
    showPrinterStatus();
}

void WorkTab::reprintTicket() {
    TextGrid* list = pickedList_;
    const int row = list ? list->currentRow() : -1;
    if (row < 0 || list->cell(1, row).isEmpty())
        throw std::runtime_error("Выберите визит в списке «Обслуживаются» или «Обслужено»");
    const bool inService = list == inService_;

    // The row is found again by what the list shows of it, so a list refreshed since the pick still
    // prints the visit staff see.
    const QDate today = context_.clock().today();
    const TimeTexts timeText;
    Store& store = context_.store;
    const QVector<Visit> visits = inService ? store.openVisits(today) : store.servedVisits(today);
    const Visit* visit = nullptr;
    for (const Visit& v : visits) {
        const bool same = inService
                              ? timeText(v.timeIn) == list->cell(0, row) && v.phone == list->cell(1, row) &&
                                    QString::number(v.postType) == list->cell(2, row)
                              : timeText(v.timeIn) == list->cell(0, row) && v.phone == list->cell(1, row) &&
                                    timeText(v.timeOut) == list->cell(2, row);
        if (same)
            visit = &v;  // the latest of equal rows
    }
    if (!visit)
        throw std::runtime_error("Этого визита больше нет в списке: обновите списки");
    if (!gate_)
        throw std::logic_error("The gate does not exist yet");

    TicketPrint copy;
    try {
        copy = gate_->reprint(*visit);
    } catch (const std::exception&) {
        showPrinterStatus();
        throw;
    }
    if (!copy.onPaper())
        showLine(notPrintedLine_, QStringLiteral("Копия талона сохранена в ") + copy.file);
}

}  // namespace lavena
