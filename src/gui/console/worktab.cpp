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
#include <tuple>

#include "domain/clock.h"
#include "domain/texts.h"
#include "gate/gate.h"
#include "gui/console/context.h"
#include "gui/console/visitcells.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/spinfield.h"
#include "gui/widgets/textgrid.h"
#include "gui/widgets/widgets.h"
#include "io/log.h"
#include "io/printqueue.h"
#include "site/pagefigures.h"
#include "store/store.h"
#include "ui_worktab.h"

namespace lavena {

// Finds the controls by their names in worktab.ui, so a control renamed there must be renamed here
// too; then sets up both grids, wires the buttons and the site's signals, and registers the tab as
// the view of today's lists.
WorkTab::WorkTab(ConsoleContext& context, QWidget* parent) : QWidget(parent), context_(context) {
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

    // These headers follow VisitCells::inService() and those of served_ below follow
    // VisitCells::served(): a grid column index is handed to VisitCells as a position in that
    // list, and reprintTicket reads columns 0 to 2 by position.
    inService_->setColumns({QStringLiteral("Время въезда"), QStringLiteral("Номер мобильника"),
                            QStringLiteral("Пост"), QStringLiteral("ID тарифа")},
                           {100, 200, 50, 80});
    served_->setColumns(
        {QStringLiteral("Время въезда"), QStringLiteral("Номер мобильника"), QStringLiteral("Время выезда"),
         QStringLiteral("Пост"), QStringLiteral("ID тарифа"), QStringLiteral("Цена")},
        {100, 200, 100, 80, 80, 80});
    // Both grids start with five rows before any list is shown; reprintTicket treats a row with an
    // empty phone cell as no pick.
    for (TextGrid* list : {inService_, served_}) {
        list->setRows(5);
        // Whichever grid last got a valid current cell becomes pickedList_; an invalid current
        // index keeps the earlier pick, so the reprint button follows the grid staff last clicked,
        // not the focus.
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, list](const QModelIndex& current) {
                    if (current.isValid())
                        pickedList_ = list;
                });
    }
    cashTotal_->adjustSize();  // sized to its text in the face it shows it in

    onClick(refreshButton_, this, &WorkTab::refresh);
    onClick(reprintButton_, this, &WorkTab::reprintTicket);
    // false opens the terminal for the entry gate, true for the exit gate; both run inside
    // runGuarded with the tab's dialogs.
    connect(openEntryButton_, &QPushButton::clicked, this,
            [this]() { runGuarded(dialogs(), [this]() { openTerminal(false); }); });
    connect(openExitButton_, &QPushButton::clicked, this,
            [this]() { runGuarded(dialogs(), [this]() { openTerminal(true); }); });

    Site& site = context_.site;
    // From here the site calls this tab's TodayLists::View members; the destructor hands it
    // nullptr so that no call reaches a destroyed tab.
    site.showListsIn(this);
    connect(&site, &Site::listsRefreshed, this, &WorkTab::showStaleLists);
    connect(&site, &Site::nowRefreshed, this, &WorkTab::showFigures);
    // Staff set the operator post; a car sent there, or seen there by a refresh, makes it busy.
    connect(operatorPost_, &QComboBox::currentIndexChanged, this,
            [this](int index) { context_.site.setOperatorPostBusy(index != 0); });
    // Changing the index only when it disagrees keeps the echo to one round: the new index fires
    // currentIndexChanged, which reports the same busy value back to the site. Busy selects entry
    // 1, free entry 0.
    connect(&site, &Site::operatorPostChanged, this, [this](bool busy) {
        if ((operatorPost_->currentIndex() != 0) != busy)
            operatorPost_->setCurrentIndex(busy ? 1 : 0);
    });
    connect(&site, &Site::notPrinted, this, &WorkTab::ticketNotPrinted);
    connect(&site, &Site::startUpProblems, this, &WorkTab::warnOfStartUp);
    connect(&site, &Site::onNetworkDrive, this, &WorkTab::warnOfNetworkDrive);
    connect(&site, &Site::backupChanged, this, &WorkTab::warnOfBackup);
    // The server watch reports whether it answers; the warning takes the opposite.
    connect(&site.server(), &ServerWatch::answerChanged, this,
            [this](bool answers) { warnOfServer(!answers); });
    connect(&site, &Site::barriersChanged, this, [this]() { warnOfBarriers(context_.site.barrierLines()); });
    // Shows the barrier lines the site already holds, since barriersChanged only covers later
    // changes.
    warnOfBarriers(site.barrierLines());
}

WorkTab::~WorkTab() {
    context_.site.showListsIn(nullptr);
}

Dialogs& WorkTab::dialogs() const {
    return context_.dialogs();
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

void WorkTab::warnOfStartUp(const QStringList& failures) {
    // Example: failures {"a", "b"} give "При запуске: a; b.".
    startUpText_ = failures.isEmpty() ? QString()
                                      : QStringLiteral("При запуске: ") +
                                            failures.join(QStringLiteral("; ")) + QLatin1Char('.');
    showDatabaseWarnings();
}

void WorkTab::warnOfPicture(const QString& why) {
    pictureText_ = why.isEmpty() ? QString() : QStringLiteral("Терминал открыт без картинки: ") + why;
    showDatabaseWarnings();
}

void WorkTab::warnOfBarriers(const QStringList& lines) {
    barrierText_ = lines.isEmpty() ? QString() : lines.join(QStringLiteral("; ")) + QLatin1Char('.');
    showDatabaseWarnings();
}

// Rebuilds the one red label from all six parts in a fixed order, server first, skipping empty
// parts and joining the rest with blanks; with every part empty the label hides. Each warnOf
// member replaces only its own part, so one warning never clears another.
void WorkTab::showDatabaseWarnings() {
    QStringList lines;
    for (const QString* line :
         {&serverText_, &networkDriveText_, &backupText_, &startUpText_, &pictureText_, &barrierText_}) {
        if (!line->isEmpty())
            lines << *line;
    }
    const QString text = lines.join(QLatin1Char(' '));
    networkDriveWarning_->setToolTip(text);
    networkDriveWarning_->setText(text);
    networkDriveWarning_->setVisible(!text.isEmpty());
}

TextGrid* WorkTab::gridOf(TodayLists::List list) const {
    // Any list other than InService maps to the served grid.
    return list == TodayLists::List::InService ? inService_ : served_;
}

// True only when the grid's source is a VisitCells over this very rows object, compared by
// address, and no cell holds a typed edit; a copy with equal rows, or any edit, counts as not
// shown as it is.
bool WorkTab::showsAsItIs(TodayLists::List list, const VisitRows& rows) const {
    const TextGrid* grid = gridOf(list);
    const auto* cells = dynamic_cast<const VisitCells*>(grid->cells()->source());
    return cells && &cells->visits() == &rows && !grid->cells()->hasEdits();
}

// Forwards the insertion and its change callback to the grid's cells; removeRow below does the
// same for a removal.
void WorkTab::insertRow(TodayLists::List list, int row, const std::function<void()>& change) {
    gridOf(list)->cells()->insertSourceRow(row, change);
}

void WorkTab::removeRow(TodayLists::List list, int row, const std::function<void()>& change) {
    gridOf(list)->cells()->removeSourceRow(row, change);
}

// Gives each grid that does not show its current list as it is a new VisitCells over the shared
// rows; a grid already in step keeps its source.
void WorkTab::showStaleLists() {
    const TodayLists& lists = context_.site.now().lists();
    for (const auto& [list, rows, columns] :
         {std::tuple{TodayLists::List::InService, lists.inService(), VisitCells::inService()},
          std::tuple{TodayLists::List::Served, lists.served(), VisitCells::served()}}) {
        if (!showsAsItIs(list, *rows))
            gridOf(list)->cells()->showSource(std::make_shared<VisitCells>(rows, columns));
    }
}

void WorkTab::showFigures(const NowFigures& figures) {
    if (freePosts_->value() != figures.selfServiceFree)  // setting it lays its text out again
        freePosts_->setValue(figures.selfServiceFree);
    // A price that is not a number stops the figures here: the total stays as it was.
    if (!figures.cashTotal)
        return;
    // With no cash total the return above also skips the paid line and the printer status, which
    // keep their last texts until a total can be worked out.
    const QString total = figures.cashTotal->toText();
    if (total != cashTotal_->text()) {  // an entry leaves the total as it was: no new measuring
        cashTotal_->setText(total);
        cashTotal_->adjustSize();
    }
    paidTotal_->setText(figures.paid.line());
    showPrinterStatus();
}

void WorkTab::refresh() {
    context_.site.refreshNow();
}

// Elides to the label's width at the time of the call, so a label resized later keeps the cut made
// for its old width until shown again.
void WorkTab::showLine(QLabel* label, const QString& text) {
    label->setToolTip(text);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
}

void WorkTab::showPrinterStatus() {
    PrintQueue* queue = context_.services.printQueue;
    // Without a print queue the printer line is left empty.
    if (!queue) {
        printerLine_->clear();
        return;
    }
    // The page's own line for the printer: the two never disagree.
    const PrinterLine line = printerLine(queue->defaultPrinter());
    printerLine_->setStyleSheet(line.ready ? QStringLiteral("color: green") : QStringLiteral("color: red"));
    showLine(printerLine_, line.text);
}

void WorkTab::ticketNotPrinted(const QString& ticket, const QString& why) {
    showLine(notPrintedLine_, ticket + QStringLiteral(" не напечатан: ") + why);
    // The printer line is read again right after, so it stands beside the failed ticket's line.
    showPrinterStatus();
}

// Only a picked grid with a row whose phone cell is filled counts: the empty rows the grids start
// with cannot be reprinted.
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
    Store& store = context_.store();
    // Today's visits are read from the store again; a visit matches on time in and phone, plus the
    // post type for visits in service or the time out for visits served, each being column 2 of
    // its grid.
    const QVector<Visit> visits = inService ? store.openVisits(today) : store.servedVisits(today);
    const Visit* visit = nullptr;
    // The loop runs over every visit and keeps the last match, so of two visits shown alike the
    // later one in the store's order is printed.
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

    TicketPrint copy;
    // A failed reprint updates the printer line before the error is passed on, so the printer's
    // state shows beside the error.
    try {
        copy = context_.gate.reprint(*visit);
    } catch (const std::exception&) {
        showPrinterStatus();
        throw;
    }
    // A copy not put on paper was kept as a file; its path goes in the not-printed line.
    if (!copy.onPaper())
        showLine(notPrintedLine_, QStringLiteral("Копия талона сохранена в ") + copy.file);
}

}  // namespace lavena
