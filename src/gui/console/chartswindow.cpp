/*
 * Shows a period's two bar charts in a dialog: the caption goes into its label, and each BarChart
 * is drawn into one of two chart views. The constructor loads the form, finds the caption and both
 * views, gives each view an antialiased empty chart and wires the close button. Every draw builds
 * a whole new chart, with its bars, category axis and value axis, swaps it into the view and
 * deletes the one it replaces, the constructor's empty chart being the first of these.
 */
#include "gui/console/chartswindow.h"

#include <QLabel>
#include <QPushButton>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>

#include "domain/periodcharts.h"
#include "gui/widgets/widgets.h"
#include "ui_chartswindow.h"

namespace lavena {

ChartsWindow::ChartsWindow(QWidget* parent) : QDialog(parent) {
    setFont(tahoma(13));  // the console's face
    Ui::ChartsWindow form;
    form.setupUi(this);
    applyFormFonts(this);
    caption_ = formControl<QLabel>(this, "L_charts_period");
    days_ = formControl<QChartView>(this, "chart_days");
    hours_ = formControl<QChartView>(this, "chart_hours");
    for (QChartView* view : {days_, hours_}) {
        view->setRenderHint(QPainter::Antialiasing);
        view->setChart(new QChart);
    }
    connect(formControl<QPushButton>(this, "btn_charts_close"), &QPushButton::clicked, this, &QDialog::close);
}

void ChartsWindow::showCharts(const PeriodCharts& charts, const QString& caption) {
    caption_->setText(caption);
    draw(days_, charts.takingsPerDay);
    draw(hours_, charts.carsPerHour);
}

void ChartsWindow::draw(QChartView* view, const BarChart& chart) {
    auto* picture = new QChart;
    picture->setTitle(chart.title);
    picture->legend()->hide();
    picture->setMargins(QMargins(4, 4, 4, 4));
    auto* bars = new QBarSet(chart.title);
    for (const double value : chart.values)
        bars->append(value);
    auto* series = new QBarSeries;
    // Each bar takes 85% of its slot, so neighbouring bars keep a small gap.
    series->setBarWidth(0.85);
    series->append(bars);
    picture->addSeries(series);

    // Bar i stands at i: each label covers its bars, from its own up to the next label's.
    auto* across = new QCategoryAxis;
    across->setStartValue(-0.5);
    across->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    // A mark is a bar index with its label; label k ends half a slot before the next mark's bar,
    // and the last label runs to the last bar. With 24 values and marks at 0, 6, 12 and 18, the
    // labels end at 5.5, 11.5, 17.5 and 23.5.
    for (qsizetype k = 0; k < chart.marks.size(); ++k) {
        const qsizetype next = k + 1 < chart.marks.size() ? chart.marks.at(k + 1).first : chart.values.size();
        across->append(chart.marks.at(k).second, double(next) - 0.5);
    }
    // The range runs half a slot past the first and last bars, so no bar is cut at either edge.
    across->setRange(-0.5, double(chart.values.size()) - 0.5);
    auto* up = new QValueAxis;
    if (chart.counts) {
        // A count's ticks are whole numbers, the page's chart's own.
        const ValueAxis axis = valueAxisOf(chart);
        up->setRange(0, axis.top);
        up->setTickType(QValueAxis::TicksDynamic);
        up->setTickAnchor(0);
        up->setTickInterval(axis.step);
    } else {
        // With no values, or all of them zero, the top is 1, so the axis never has an empty range;
        // applyNiceNumbers then rounds the range out to even ticks.
        double largest = 0;
        for (const double value : chart.values)
            largest = std::max(largest, value);
        up->setRange(0, largest > 0 ? largest : 1);
        up->applyNiceNumbers();
    }
    up->setLabelFormat(QStringLiteral("%.0f"));
    picture->addAxis(across, Qt::AlignBottom);
    picture->addAxis(up, Qt::AlignLeft);
    series->attachAxis(across);
    series->attachAxis(up);

    // setChart releases the view's ownership of the previous chart without deleting it, so it is
    // deleted here; skipping the delete would leak one chart per redraw.
    QChart* old = view->chart();
    view->setChart(picture);
    delete old;
}

}  // namespace lavena
