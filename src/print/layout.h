#pragma once

#include <QHash>
#include <QString>
#include <QVector>

class QPainter;
class QPagedPaintDevice;
class QImage;

namespace lavena {

// The fonts the forms are drawn with (Tahoma only where a form names it itself).
inline const QString kArial = QStringLiteral("Arial");
inline const QString kNarrow = QStringLiteral("Arial Narrow");

// A text on a printed form, placed in millimetres from the top-left corner of its band. It is
// left-aligned, grows with its text, wraps words at the band's right edge and has a white opaque
// background, so a label drawn later covers an earlier one where they overlap.
struct LayoutLabel {
    QString name;
    double left = 0;  // mm
    double top = 0;   // mm
    QString font;     // "Arial", "Arial Narrow" or "Tahoma"
    double points = 10;
    bool bold = false;
    QString text;
};

// Shorthand for the layouts' tables of labels.
inline LayoutLabel layoutLabel(const char* name, double left, double top, const QString& font, double points,
                               bool bold, const QString& caption) {
    return LayoutLabel{QString::fromLatin1(name), left, top, font, points, bold, caption};
}

// A band: a framed rectangle of labels.
struct LayoutBand {
    double width = 0;         // mm
    double height = 0;        // mm
    bool frame = false;       // black lines on all four sides
    bool bottomLine = false;  // a black line along the bottom edge only
    QVector<LayoutLabel> labels;
};

// A banded page layout for a receipt roll: a title band printed once at the top of the first page,
// then, if the layout has one, the detail band once per data row, its labels' texts taken from the
// row by label name; pages continue as needed.
struct Layout {
    QString name;            // names the printed file or job, e.g. "entry-ticket"
    QString holder;          // the phone number the form carries, if any: a kept file is erased with it
    double pageWidth = 80;   // mm
    double pageLength = 80;  // mm
    double margin = 5;       // mm, on all four sides
    LayoutBand title;
    LayoutBand detail;                      // used when rows is not empty
    QVector<QHash<QString, QString>> rows;  // data of the detail band

    LayoutLabel* label(const QString& name);
    const LayoutLabel* label(const QString& name) const;
};

// Draws a layout on any paged device (printer or PDF); returns the number of pages.
int render(const Layout& layout, QPagedPaintDevice& device);
// Draws the first page of a layout into an image at the given resolution.
QImage renderImage(const Layout& layout, int dotsPerInch = 203);

// What a PDF file is for: kept (a form without a printer, in the print folder), or handed to the
// print server and thrown away.
enum class PdfFile { Kept, ForJob };
// Writes a layout as a PDF file. A kept file replaces an older one only once it is whole and on the
// disk; a job's file is only checked to be whole. Throws std::runtime_error when the file cannot be
// written.
void writePdf(const Layout& layout, const QString& path, PdfFile kind = PdfFile::Kept);

}  // namespace lavena
