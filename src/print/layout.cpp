#include "print/layout.h"

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <stdexcept>

#include "print/fonts.h"

namespace lavena {

namespace {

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

class Painter {
public:
    Painter(QPainter& p, double dpi) : p_(p), perMm_(dpi / 25.4) {}

    double px(double mm) const { return mm * perMm_; }

    void band(const LayoutBand& band, double x, double y, const QHash<QString, QString>* row) {
        const QRectF box(px(x), px(y), px(band.width), px(band.height));
        p_.fillRect(box, Qt::white);
        for (const LayoutLabel& l : band.labels) {
            const QString text = row ? row->value(l.name, l.text) : l.text;
            label(l, text, box);
        }
        p_.setPen(QPen(Qt::black, std::max(1.0, px(0.25))));
        p_.setBrush(Qt::NoBrush);
        if (band.frame)
            p_.drawRect(box);
        if (band.bottomLine)
            p_.drawLine(box.bottomLeft(), box.bottomRight());
    }

private:
    void label(const LayoutLabel& l, const QString& text, const QRectF& band) {
        if (text.isEmpty())
            return;
        p_.setFont(fontOf(l));
        const QFontMetricsF metrics(p_.font(), p_.device());
        const double left = band.left() + px(l.left);
        const double top = band.top() + px(l.top);
        const double room = std::max(band.right() - left, 1.0);
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        const QRectF needed = metrics.boundingRect(QRectF(left, top, room, 1e6), flags, text);
        const QRectF box(left, top, std::min(needed.width() + 1, room), needed.height());
        p_.fillRect(box, Qt::white);
        p_.setPen(Qt::black);
        p_.drawText(box, flags, text);
    }

    QPainter& p_;
    double perMm_;
};

void setUpPage(QPagedPaintDevice& device, const Layout& layout) {
    device.setPageSize(QPageSize(QSizeF(layout.pageWidth, layout.pageLength), QPageSize::Millimeter,
                                 layout.name, QPageSize::ExactMatch));
    device.setPageOrientation(QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(layout.margin, layout.margin, layout.margin, layout.margin),
                          QPageLayout::Millimeter);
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
    Painter draw(p, device.logicalDpiY());
    const double usable = layout.pageLength - 2 * layout.margin;
    int pages = 1;
    draw.band(layout.title, 0, 0, nullptr);
    double y = layout.title.height;
    for (const QHash<QString, QString>& row : layout.rows) {
        if (y + layout.detail.height > usable + 1e-9 && y > 0) {
            if (!device.newPage())
                throw std::runtime_error("The printer cannot start a new page");
            ++pages;
            y = 0;
        }
        draw.band(layout.detail, 0, y, &row);
        y += layout.detail.height;
    }
    if (!p.end())
        throw std::runtime_error("The printer did not finish the page");
    return pages;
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
    Painter draw(p, dotsPerInch);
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

void writePdf(const Layout& layout, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    }
    QPdfWriter pdf(&file);
    pdf.setResolution(300);
    pdf.setTitle(layout.name);
    pdf.setCreator(QStringLiteral("lavena"));
    render(layout, pdf);
    file.close();
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    }
}

}  // namespace lavena
