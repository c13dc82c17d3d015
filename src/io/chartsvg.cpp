#include "io/chartsvg.h"

#include <algorithm>
#include <cmath>

namespace lavena {

namespace {

QByteArray escaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

QByteArray number(double value) {
    return QByteArray::number(value, 'f', 1);
}

// A round top for the value axis: 1, 2 or 5 times a power of ten, at least the largest bar.
double roundTop(double largest) {
    if (largest <= 0)
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(largest)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= largest)
            return step * power;
    }
    return 10 * power;
}

}  // namespace

QByteArray barChartSvg(const BarChart& chart, int width, int height) {
    const double left = 56, right = 8, top = 28, bottom = 28;
    const double plotWidth = width - left - right;
    const double plotHeight = height - top - bottom;
    const double largest =
        chart.values.isEmpty() ? 0 : *std::max_element(chart.values.cbegin(), chart.values.cend());
    const double axisTop = roundTop(largest);
    const qsizetype count = chart.values.size();
    const double slot = count > 0 ? plotWidth / double(count) : plotWidth;
    const double gap = slot > 4 ? slot * 0.15 : 0;

    QByteArray svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + QByteArray::number(width) + ' ' +
           QByteArray::number(height) + "\" role=\"img\" font-family=\"sans-serif\" font-size=\"11\">";
    svg += "<title>" + escaped(chart.title) + "</title>";
    svg += "<text x=\"" + number(left) + "\" y=\"16\" font-size=\"14\" font-weight=\"bold\">" +
           escaped(chart.title) + "</text>";
    // Value axis: 0, half and the top, with guide lines.
    for (int i = 0; i <= 2; ++i) {
        const double value = axisTop * i / 2;
        const double y = top + plotHeight - plotHeight * i / 2;
        svg += "<line x1=\"" + number(left) + "\" x2=\"" + number(left + plotWidth) + "\" y1=\"" + number(y) +
               "\" y2=\"" + number(y) + "\" stroke=\"#ccc\"/>";
        svg += "<text x=\"" + number(left - 4) + "\" y=\"" + number(y + 4) + "\" text-anchor=\"end\">" +
               QByteArray::number(value, 'g', 12) + "</text>";
    }
    for (qsizetype i = 0; i < count; ++i) {
        const double h = axisTop > 0 ? plotHeight * chart.values.at(i) / axisTop : 0;
        svg += "<rect class=\"bar\" x=\"" + number(left + slot * double(i) + gap / 2) + "\" y=\"" +
               number(top + plotHeight - h) + "\" width=\"" + number(std::max(slot - gap, 0.5)) +
               "\" height=\"" + number(h) + "\" fill=\"#2a6ebb\" data-value=\"" +
               escaped(chart.valueTexts.value(i)) + "\"><title>" + escaped(chart.bars.value(i)) + ": " +
               escaped(chart.valueTexts.value(i)) + "</title></rect>";
    }
    for (const auto& [index, text] : chart.marks) {
        svg += "<text x=\"" + number(left + slot * (double(index) + 0.5)) + "\" y=\"" +
               number(top + plotHeight + 16) + "\" text-anchor=\"middle\">" + escaped(text) + "</text>";
    }
    svg += "</svg>";
    return svg;
}

}  // namespace lavena
