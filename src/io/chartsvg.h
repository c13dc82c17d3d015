#pragma once

#include <QByteArray>

#include "domain/periodcharts.h"

namespace lavena {

// A bar chart as an SVG picture for a web page, drawn from the same chart the console shows: the
// bars' heights, their names and values (a tooltip on each bar) and the labels under the axis. Plain
// text work, no painter: any thread may draw one.
QByteArray barChartSvg(const BarChart& chart, int width = 720, int height = 300);

}  // namespace lavena
