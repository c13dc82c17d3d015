// The work tab's printer lines: the printer's state, refreshed with the lists, and the last ticket
// the printer did not print.

#include <QAbstractItemView>
#include <QDateTime>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>

#include "domain/clock.h"
#include "gui/console/console.h"
#include "gui/printertexts.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/textgrid.h"
#include "gui/widgets/widgets.h"
#include "io/printqueue.h"

namespace lavena {

// Places the printer line, the red line for the unprinted ticket and the reprint button in
// GroupBox1, then makes each list record itself as pickedList_ when its current row changes.
void TaForm1::buildPrinterControls() {
    // Between the operator post and the lists, clear of both.
    Label_printer = place<QLabel>(GroupBox1, "Label_printer", 24, 136, 740, 22);
    Label_printer->setFont(tahoma(16, true));
    Label_notprinted = place<QLabel>(GroupBox1, "Label_notprinted", 24, 162, 740, 22);
    Label_notprinted->setFont(tahoma(16, true));
    Label_notprinted->setStyleSheet(QStringLiteral("color: red"));
    btn_reprint =
        place<QPushButton>(GroupBox1, "btn_reprint", 784, 160, 193, 33, QStringLiteral("Повторить талон"));
    btn_reprint->setFont(tahoma(16));
    onClick(btn_reprint, this, &TaForm1::btn_reprintClick);
    for (TextGrid* list : {ncgrd_in, ncgrd_out}) {
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        // One row at a time, so a pick names a single row of a single list.
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, list](const QModelIndex& current) {
                    // An invalid index, as when the selection is cleared, leaves pickedList_ at
                    // the list picked before.
                    if (current.isValid())
                        pickedList_ = list;
                });
    }
}

void TaForm1::showLine(QLabel* label, const QString& text) {
    label->setToolTip(text);
    // The full text stays in the tooltip; the label shows it cut with an ellipsis at the label's
    // width.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
}

void TaForm1::showPrinterStatus() {
    if (!services_.printQueue) {
        // With no print queue the line is emptied rather than left showing an earlier state.
        Label_printer->clear();
        return;
    }
    const PrinterState state = services_.printQueue->defaultPrinter();
    Label_printer->setStyleSheet(state.ready() ? QStringLiteral("color: green")
                                               : QStringLiteral("color: red"));
    showLine(Label_printer, printerStatusText(state));
}

void TaForm1::ticketNotPrinted(const QString& ticket, const QString& why) {
    showLine(Label_notprinted, ticket + QStringLiteral(" не напечатан: ") + why);
    // Refreshes the printer line too, so its state is read again with the failure.
    showPrinterStatus();
}

}  // namespace lavena
