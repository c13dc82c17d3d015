/*
 * Writes a bar chart as SVG text by hand: a title, guide lines with their values from 0 to the
 * axis top, one rectangle per value scaled to that top, and the mark labels under the plot. Every
 * length comes from the picture and font sizes, with text widths estimated, not measured.
 */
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

// About how wide a text is in a sans-serif face: digits and lower-case letters take some six tenths
// of the font's size.
double textWidth(const QString& text, int fontSize) {
    return 0.62 * fontSize * double(text.size());
}

}  // namespace

QByteArray barChartSvg(const BarChart& chart, int width, int height, int fontSize,
                       const QByteArray& cssClass) {
    const ValueAxis axis = valueAxisOf(chart);
    const QString topText = QString::number(axis.top, 'g', 12);
    // Room on the left for the longest number of the value axis, the top's.
    const double left = std::max(4.0 * fontSize, textWidth(topText, fontSize) + 8);
    const double right = 8, top = 2.5 * fontSize + 4, bottom = 2.5 * fontSize;
    const double plotWidth = width - left - right;
    const double plotHeight = height - top - bottom;
    const double axisTop = axis.top;
    const qsizetype count = chart.values.size();
    const double slot = count > 0 ? plotWidth / double(count) : plotWidth;
    // Slots of 4 units or less get no gap; 30 bars in 668 units get slots of 22.3 with 3.3 of gap,
    // half on each side.
    const double gap = slot > 4 ? slot * 0.15 : 0;

    QByteArray svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\"" +
           (cssClass.isEmpty() ? QByteArray() : " class=\"" + cssClass + '"') + " viewBox=\"0 0 " +
           QByteArray::number(width) + ' ' + QByteArray::number(height) +
           "\" role=\"img\" font-family=\"sans-serif\" font-size=\"" + QByteArray::number(fontSize) + "\">";
    svg += "<title>" + escaped(chart.title) + "</title>";
    svg += "<text x=\"8\" y=\"" + number(1.5 * fontSize) + "\" font-size=\"" +
           QByteArray::number(fontSize + 3) + "\" font-weight=\"bold\">" + escaped(chart.title) + "</text>";
    // Value axis: its ticks from 0 to the top, with guide lines.
    const int steps = std::max(1, int(std::lround(axisTop / axis.step)));
    for (int i = 0; i <= steps; ++i) {
        const double value = axis.step * i;
        const double y = top + plotHeight - plotHeight * i / steps;
        svg += "<line x1=\"" + number(left) + "\" x2=\"" + number(left + plotWidth) + "\" y1=\"" + number(y) +
               "\" y2=\"" + number(y) + "\" stroke=\"#ccc\"/>";
        svg += "<text x=\"" + number(left - 4) + "\" y=\"" + number(y + fontSize / 3.0) +
               "\" text-anchor=\"end\">" + QByteArray::number(value, 'g', 12) + "</text>";
    }
    for (qsizetype i = 0; i < count; ++i) {
        // A zero top gives flat bars rather than a division by zero.
        const double h = axisTop > 0 ? plotHeight * chart.values.at(i) / axisTop : 0;
        svg += "<rect class=\"bar\" x=\"" + number(left + slot * double(i) + gap / 2) + "\" y=\"" +
               number(top + plotHeight - h) + "\" width=\"" + number(std::max(slot - gap, 0.5)) +
               "\" height=\"" + number(h) + "\" fill=\"#2a6ebb\" data-value=\"" +
               escaped(chart.valueTexts.value(i)) + "\"><title>" + escaped(chart.bars.value(i)) + ": " +
               escaped(chart.valueTexts.value(i)) + "</title></rect>";
    }
    double freeFrom = 0;  // where the last label drawn ends, with a gap
    // With slots of 22.3 and five-character labels (34.1 wide), the label at index 1 would start
    // at 60.4, before 77.7 where the index-0 label ends with its gap, so it is skipped.
    for (const auto& [index, text] : chart.marks) {
        const double x = left + slot * (double(index) + 0.5);
        const double half = textWidth(text, fontSize) / 2;
        if (x - half < freeFrom)
            continue;
        freeFrom = x + half + fontSize / 2.0;
        // The centre stays at least half the label's width from each edge, so end labels are not
        // cut off.
        svg += "<text x=\"" + number(std::clamp(x, half, std::max(half, width - half))) + "\" y=\"" +
               number(top + plotHeight + 1.4 * fontSize) + "\" text-anchor=\"middle\">" + escaped(text) +
               "</text>";
    }
    svg += "</svg>";
    return svg;
}

}  // namespace lavena
