#pragma once

#include <QByteArray>

#include "domain/periodcharts.h"

namespace lavena {

// A bar chart as an SVG picture for a web page, drawn from the same chart the console shows: the
// bars' heights, their names and values (a tooltip on each bar) and the labels under the axis, in
// fontSize units of a picture `width` units wide (the page scales it to its column); a label that
// would run into the one before is left out. `cssClass` names the picture for the page's style.
// Plain text work, no painter: any thread may draw one.
QByteArray barChartSvg(const BarChart& chart, int width = 720, int height = 300, int fontSize = 11,
                       const QByteArray& cssClass = {});

}  // namespace lavena
