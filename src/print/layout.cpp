#include "print/layout.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QtMath>
#include <functional>
#include <optional>
#include <stdexcept>

#include "io/wholefile.h"
#include "print/fonts.h"
#include "print/pdfpages.h"

namespace lavena {

namespace {

// Forms are written as PDF at the resolution of a good printer; the text is laid out for it.
constexpr int kPdfDotsPerInch = 300;

QFont fontOf(const LayoutLabel& l) {
    ensureFormFonts();
    // Metric-compatible faces stand in where the forms' own fonts are not installed.
    QStringList families;
    if (l.font == QLatin1String("Arial Narrow")) {
        families = {QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"),
                    QStringLiteral("DejaVu Sans Condensed")};
    } else if (l.font == QLatin1String("Tahoma")) {
        families = {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                    QStringLiteral("Liberation Sans")};
    } else {
        families = {l.font, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    }
    QFont f(families.first());
    f.setFamilies(families);
    f.setPointSizeF(l.points);
    f.setBold(l.bold);
    return f;
}

// What a form is drawn on: a QPainter (a printer, an image, Qt's PDF engine) or the program's own
// PDF pages. Coordinates are device pixels.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void fillWhite(const QRectF& r) = 0;
    virtual void frame(const QRectF& r, double lineWidth) = 0;
    virtual void line(const QPointF& a, const QPointF& b, double lineWidth) = 0;
    // The metrics the text is measured with, as it will be drawn.
    virtual QFontMetricsF metrics(const QFont& font) = 0;
    // Left-aligned from the box's top, words wrapped at its right edge.
    virtual void text(const QRectF& box, const QString& text, const QFont& font) = 0;
};

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

class PainterCanvas final : public Canvas {
public:
    explicit PainterCanvas(QPainter& p) : p_(p) {}
    void fillWhite(const QRectF& r) override { p_.fillRect(r, Qt::white); }
    void frame(const QRectF& r, double lineWidth) override {
        p_.setPen(QPen(Qt::black, lineWidth));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(r);
    }
    void line(const QPointF& a, const QPointF& b, double lineWidth) override {
        p_.setPen(QPen(Qt::black, lineWidth));
        p_.drawLine(a, b);
    }
    QFontMetricsF metrics(const QFont& font) override { return QFontMetricsF(font, p_.device()); }
    void text(const QRectF& box, const QString& text, const QFont& font) override {
        p_.setFont(font);
        p_.setPen(Qt::black);
        p_.drawText(box, kTextFlags, text);
    }

private:
    QPainter& p_;
};

// The program's own PDF. The text is laid out exactly as QPainter::drawText lays it out for the
// same box on a device of the same resolution, so a form reads and wraps the same either way.
class PdfCanvas final : public Canvas {
public:
    PdfCanvas(const QPageLayout& page, int dotsPerInch, const QString& title)
        : pages_(page, dotsPerInch, title), device_(1, 1, QImage::Format_Mono) {
        device_.setDotsPerMeterX(qRound(dotsPerInch / 0.0254));
        device_.setDotsPerMeterY(qRound(dotsPerInch / 0.0254));
    }
    void fillWhite(const QRectF& r) override { pages_.fillWhite(r); }
    void frame(const QRectF& r, double lineWidth) override { pages_.frame(r, lineWidth); }
    void line(const QPointF& a, const QPointF& b, double lineWidth) override { pages_.line(a, b, lineWidth); }
    QFontMetricsF metrics(const QFont& font) override { return QFontMetricsF(font, &device_); }
    void text(const QRectF& box, const QString& text, const QFont& font) override {
        QString t = text;
        t.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(t, font, &device_);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        const qreal leading = metrics(font).leading();
        qreal height = -leading;
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(box.width());
            height += leading;
            height = qCeil(height);  // lines on whole pixels, as QPainter places them
            l.setPosition(QPointF(0, height));
            height += l.ascent() + l.descent();
        }
        layout.endLayout();
        faithful_ = pages_.text(layout, box.topLeft()) && faithful_;
    }
    void newPage() { pages_.newPage(); }
    // Whether every text could be written as its own glyphs; if not, the document is Qt's to write.
    bool faithful() const { return faithful_; }
    QByteArray finish() { return pages_.finish(); }

private:
    PdfPages pages_;
    QImage device_;  // a device of the resolution, for the fonts' metrics
    bool faithful_ = true;
};

class Painter {
public:
    Painter(Canvas& c, double dpi) : c_(c), perMm_(dpi / 25.4) {}

    double px(double mm) const { return mm * perMm_; }

    void band(const LayoutBand& band, double x, double y, const QHash<QString, QString>* row) {
        const QRectF box(px(x), px(y), px(band.width), px(band.height));
        c_.fillWhite(box);
        for (const LayoutLabel& l : band.labels) {
            const QString text = row ? row->value(l.name, l.text) : l.text;
            label(l, text, box);
        }
        const double lineWidth = std::max(1.0, px(0.25));
        if (band.frame)
            c_.frame(box, lineWidth);
        if (band.bottomLine)
            c_.line(box.bottomLeft(), box.bottomRight(), lineWidth);
    }

private:
    void label(const LayoutLabel& l, const QString& text, const QRectF& band) {
        if (text.isEmpty())
            return;
        const QFont font = fontOf(l);
        const QFontMetricsF metrics = c_.metrics(font);
        const double left = band.left() + px(l.left);
        const double top = band.top() + px(l.top);
        const double room = std::max(band.right() - left, 1.0);
        const QRectF needed = metrics.boundingRect(QRectF(left, top, room, 1e6), kTextFlags, text);
        const QRectF box(left, top, std::min(needed.width() + 1, room), needed.height());
        c_.fillWhite(box);
        c_.text(box, text, font);
    }

    Canvas& c_;
    double perMm_;
};

// The bands of a layout, page after page; newPage starts the next page and says whether it could.
int drawPages(const Layout& layout, Painter& draw, const std::function<bool()>& newPage) {
    const double usable = layout.pageLength - 2 * layout.margin;
    int pages = 1;
    draw.band(layout.title, 0, 0, nullptr);
    double y = layout.title.height;
    for (const QHash<QString, QString>& row : layout.rows) {
        if (y + layout.detail.height > usable + 1e-9 && y > 0) {
            if (!newPage())
                throw std::runtime_error("The printer cannot start a new page");
            ++pages;
            y = 0;
        }
        draw.band(layout.detail, 0, y, &row);
        y += layout.detail.height;
    }
    return pages;
}

QPageLayout pageOf(const Layout& layout) {
    return QPageLayout(QPageSize(QSizeF(layout.pageWidth, layout.pageLength), QPageSize::Millimeter,
                                 layout.name, QPageSize::ExactMatch),
                       QPageLayout::Portrait,
                       QMarginsF(layout.margin, layout.margin, layout.margin, layout.margin),
                       QPageLayout::Millimeter);
}

void setUpPage(QPagedPaintDevice& device, const Layout& layout) {
    device.setPageLayout(pageOf(layout));
}

// The PDF through Qt's engine: any text at all, at the cost of making its fonts anew.
void writeQtPdf(const Layout& layout, QIODevice& out) {
    QPdfWriter pdf(&out);
    pdf.setResolution(kPdfDotsPerInch);
    pdf.setTitle(layout.name);
    pdf.setCreator(QStringLiteral("lavena"));
    render(layout, pdf);
}

}  // namespace

LayoutLabel* Layout::label(const QString& name) {
    for (LayoutBand* band : {&title, &detail}) {
        for (LayoutLabel& l : band->labels) {
            if (l.name == name)
                return &l;
        }
    }
    return nullptr;
}

const LayoutLabel* Layout::label(const QString& name) const {
    return const_cast<Layout*>(this)->label(name);
}

int render(const Layout& layout, QPagedPaintDevice& device) {
    setUpPage(device, layout);
    QPainter p;
    if (!p.begin(&device))
        throw std::runtime_error("The printer cannot start the page");
    // The painter's origin is the top-left corner inside the margins.
    PainterCanvas canvas(p);
    Painter draw(canvas, device.logicalDpiY());
    const int pages = drawPages(layout, draw, [&] { return device.newPage(); });
    if (!p.end())
        throw std::runtime_error("The printer did not finish the page");
    return pages;
}

std::optional<QByteArray> ownPdf(const Layout& layout) {
    PdfCanvas canvas(pageOf(layout), kPdfDotsPerInch, layout.name);
    Painter draw(canvas, kPdfDotsPerInch);
    drawPages(layout, draw, [&] {
        canvas.newPage();
        return true;
    });
    if (!canvas.faithful())
        return std::nullopt;
    return canvas.finish();
}

QImage renderImage(const Layout& layout, int dotsPerInch) {
    const double perMm = dotsPerInch / 25.4;
    QImage image(int(layout.pageWidth * perMm + 0.5), int(layout.pageLength * perMm + 0.5),
                 QImage::Format_RGB32);
    image.setDotsPerMeterX(int(dotsPerInch / 0.0254 + 0.5));
    image.setDotsPerMeterY(int(dotsPerInch / 0.0254 + 0.5));
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(layout.margin * perMm, layout.margin * perMm);
    PainterCanvas canvas(p);
    Painter draw(canvas, dotsPerInch);
    draw.band(layout.title, 0, 0, nullptr);
    double y = layout.title.height;
    for (const QHash<QString, QString>& row : layout.rows) {
        if (y + layout.detail.height > layout.pageLength - 2 * layout.margin)
            break;
        draw.band(layout.detail, 0, y, &row);
        y += layout.detail.height;
    }
    return image;
}

void writePdf(const Layout& layout, const QString& path, PdfFile kind) {
    // A form carries a customer's phone number: for the owner and the owner's group, and whole or
    // not at all.
    // Qt's engine does not look at what the device took, so its PDF is made in memory first and
    // written with every byte counted.
    std::optional<QByteArray> pdf = ownPdf(layout);
    if (!pdf) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        writeQtPdf(layout, buffer);
        pdf = buffer.data();
    }
    if (kind == PdfFile::Kept) {
        WholeFile::write(path, *pdf, WholeFile::GroupReads);
        return;
    }
    // A job's file lives for a moment in a folder of its own: whole is enough, no sync to the disk
    // before the customer gets the ticket.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*pdf) != pdf->size() || !file.flush()) {
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    }
    file.close();
}

}  // namespace lavena
