/*
 * Draws the terminal's three button images with QPainter on transparent 64 × 64 pixmaps and
 * returns them as icons in the order delete, service, print, so callers pick an image by its
 * position.
 */
#include "gui/terminal/images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lavena {

namespace {

// Side of every canvas in pixels; the drawing coordinates below are fixed numbers and do not scale
// with it.
constexpr int kSize = 64;

// Fully transparent, so only the painted shapes show over the button face.
QPixmap canvas() {
    QPixmap p(kSize, kSize);
    p.fill(Qt::transparent);
    return p;
}

QIcon deleteImage() {
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0x8b, 0, 0), 2));
    g.setBrush(QColor(0xd9, 0x1e, 0x18));
    // The 58-pixel circle at (3, 3) leaves a 3-pixel margin on each side, so the 2-pixel outline
    // stays inside the canvas.
    g.drawEllipse(QRectF(3, 3, 58, 58));
    g.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(21, 21), QPointF(43, 43));
    g.drawLine(QPointF(43, 21), QPointF(21, 43));
    return QIcon(p);
}

QIcon serviceImage() {
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor yellow(0xf2, 0xc2, 0x00);
    g.setPen(QPen(yellow, 9, Qt::SolidLine, Qt::FlatCap));
    g.setBrush(Qt::NoBrush);
    // Three quarters of a circle, then an arrow head at its open end.
    g.drawArc(QRectF(12, 12, 40, 40), 90 * 16, 270 * 16);
    // Qt measures arc angles in sixteenths of a degree, so the arc starts at the top of the
    // circle, (32, 12), and runs 270 degrees anticlockwise to the right-hand side; the head is
    // centred on y 12 at that top point and points right into the gap.
    QPainterPath head;
    head.moveTo(32, 1);
    head.lineTo(46, 12);
    head.lineTo(32, 23);
    head.closeSubpath();
    g.setPen(Qt::NoPen);
    g.setBrush(yellow);
    g.drawPath(head);
    return QIcon(p);
}

QIcon printImage() {
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // A sheet with a folded corner and a few lines of text.
    QPainterPath sheet;
    sheet.moveTo(12, 4);
    sheet.lineTo(40, 4);
    sheet.lineTo(52, 16);
    sheet.lineTo(52, 60);
    sheet.lineTo(12, 60);
    sheet.closeSubpath();
    g.setPen(QPen(QColor(0x44, 0x44, 0x44), 2));
    g.setBrush(Qt::white);
    g.drawPath(sheet);
    // The fold keeps the sheet's grey pen and changes only the fill.
    g.setBrush(QColor(0xcc, 0xcc, 0xcc));
    QPainterPath fold;
    fold.moveTo(40, 4);
    fold.lineTo(40, 16);
    fold.lineTo(52, 16);
    fold.closeSubpath();
    g.drawPath(fold);
    g.setPen(QPen(QColor(0x55, 0x55, 0x55), 3));
    for (int y : {26, 34, 42, 50})
        g.drawLine(18, y, 46, y);
    return QIcon(p);
}

}  // namespace

QList<QIcon> terminalImages() {
    return {deleteImage(), serviceImage(), printImage()};
}

}  // namespace lavena
