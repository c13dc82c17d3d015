#pragma once

#include <QByteArray>
#include <QHash>
#include <QPageLayout>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

class QTextLayout;

namespace lavena {

// A PDF of the program's forms, written by the program itself: white and framed rectangles, lines,
// and text as the TrueType glyphs it was laid out with. Qt's PDF engine makes every font anew for
// each document, which costs a printed ticket several milliseconds; here each font is cut down to
// the glyphs the forms use once per run, and every document copies it.
//
// Drawing is in device pixels at the given resolution, from the top-left corner of the page's paint
// rectangle (inside the margins), as a QPainter on a QPdfWriter of that resolution draws.
class PdfPages {
public:
    PdfPages(const QPageLayout& page, int dotsPerInch, const QString& title);

    void fillWhite(const QRectF& r);
    void frame(const QRectF& r, double lineWidth);
    void line(const QPointF& a, const QPointF& b, double lineWidth);
    // Text laid out for this resolution, drawn with its origin at the point. Returns false, drawing
    // nothing, when a glyph does not stand for its own character (a ligature, say) or the font is not
    // TrueType: such a document is left to Qt's engine, whose text can always be read back.
    bool text(const QTextLayout& layout, const QPointF& origin);
    void newPage();
    QByteArray finish();

    struct Font;  // a font as every document of the run embeds it

private:
    struct UsedFont {
        Font* font;
        QString resource;  // "/F1"
    };
    QString fontResource(Font* font);

    QPageLayout page_;
    QString title_;
    QByteArray transform_;       // device pixels to points; every page's stream begins with it
    QVector<QByteArray> pages_;  // content streams
    QByteArray content_;
    QVector<UsedFont> fonts_;
};

}  // namespace lavena
