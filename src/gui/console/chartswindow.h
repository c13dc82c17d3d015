#pragma once

#include <QDialog>

class QChartView;
class QLabel;
class QPushButton;

namespace lavena {

struct BarChart;
struct PeriodCharts;

// "Графики" on the reports tab: the period's takings per day and its cars per hour of entry, for the
// period the tab shows, drawn from the same numbers as the owner's page. The form is chartswindow.ui.
class ChartsWindow : public QDialog {
    Q_OBJECT
public:
    explicit ChartsWindow(QWidget* parent = nullptr);

    // Shows the charts of a period; caption names it with its totals.
    void showCharts(const PeriodCharts& charts, const QString& caption);

private:
    static void draw(QChartView* view, const BarChart& chart);

    QLabel* caption_;
    QChartView* days_;
    QChartView* hours_;
};

}  // namespace lavena
