/*
 * Writes PDF documents by hand, with text as embedded glyphs rather than Qt's font output. Drawing
 * calls append page-content operators in device pixels. text() checks that each laid-out line maps
 * one glyph to each character and records those glyphs in a TrueType font shared across documents.
 * finish() cuts each used font down to its glyphs and writes fonts, pages, page tree, catalogue,
 * info and cross-reference table. Calls go: constructor, then drawing and text with newPage
 * between pages, then finish once.
 */
#include "print/pdfpages.h"

#include <QGlyphRun>
#include <QMap>
#include <QMutex>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <algorithm>
#include <map>
#include <memory>

namespace lavena {

namespace {

// Big-endian readers of font bytes, as the sfnt format stores every number; they check no bounds,
// so load first makes sure the tables are long enough for the offsets read.
quint16 u16(const QByteArray& b, qsizetype at) {
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}

qint16 s16(const QByteArray& b, qsizetype at) {
    return qint16(u16(b, at));
}

quint32 u32(const QByteArray& b, qsizetype at) {
    return (quint32(u16(b, at)) << 16) | u16(b, at + 2);
}

// Big-endian writers that append to the end of b.
void put16(QByteArray& b, quint16 v) {
    b.append(char(v >> 8)).append(char(v & 0xff));
}

void put32(QByteArray& b, quint32 v) {
    put16(b, quint16(v >> 16));
    put16(b, quint16(v & 0xffff));
}

// Overwrites two bytes in place; b must already hold at + 2 bytes.
void set16(QByteArray& b, qsizetype at, quint16 v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xff);
}

QByteArray deflated(const QByteArray& data) {
    return qCompress(data, 6).mid(4);  // qCompress puts the length before the zlib stream
}

QByteArray number(double v) {
    return QByteArray::number(v, 'f', 3);
}

// At least four uppercase hex digits: 65 gives 0041. Used for glyph ids in Tj strings and for
// UTF-16 units in the ToUnicode map and the title.
QByteArray hex16(quint32 v) {
    return QByteArray::number(v, 16).rightJustified(4, '0').toUpper();
}

}  // namespace

// One TrueType font as the documents embed it: its tables as read, the glyphs met so far with the
// characters they stand for, and the cut-down font file, widths and character map made from them.
// Only bytes are kept, no font object: the cache outlives the application's font database.
struct PdfPages::Font {
    QByteArray name;  // PostScript-like: family and style without blanks
    int unitsPerEm = 1000;
    QByteArray head, hhea, maxp, loca, glyf, hmtx, cvt, fpgm, prep;
    int ascent = 0, descent = 0;  // in font units, as Qt lays the font out
    bool longLoca = false;
    int numGlyphs = 0;
    int hMetrics = 0;
    std::map<quint32, QString> characters;  // glyph → the text it stands for

    // Made again whenever the glyphs grow, then copied into every document.
    bool stale = true;
    QByteArray file;  // deflated
    int fileLength = 0;
    QByteArray widths;
    QByteArray toUnicode;  // deflated
    QByteArray descriptor;

    // False when the font has no glyf/loca outlines or its tables are too short for what is read
    // from them.
    bool load(const QRawFont& font);
    QByteArray glyph(quint32 g) const;
    int advance(quint32 g) const;
    void make();
};

bool PdfPages::Font::load(const QRawFont& font) {
    head = font.fontTable("head");
    hhea = font.fontTable("hhea");
    maxp = font.fontTable("maxp");
    loca = font.fontTable("loca");
    glyf = font.fontTable("glyf");
    hmtx = font.fontTable("hmtx");
    cvt = font.fontTable("cvt ");
    fpgm = font.fontTable("fpgm");
    prep = font.fontTable("prep");
    if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6 || loca.isEmpty() || glyf.isEmpty() ||
        hmtx.isEmpty())
        return false;  // not TrueType outlines
    // Kept at 16 or more, so perUnit in make() never divides by zero.
    unitsPerEm = std::max<int>(u16(head, 18), 16);
    longLoca = s16(head, 50) == 1;
    numGlyphs = u16(maxp, 4);
    // Count of hmtx entries with their own advance; glyphs past it reuse the last one.
    hMetrics = u16(hhea, 34);
    // A font that asks for its typographic metrics (OS/2 fsSelection bit 7, USE_TYPO_METRICS) is
    // laid out with them, by Qt as by every reader: a descriptor with the hhea figures would put the
    // readers' text boxes higher than the ink.
    ascent = s16(hhea, 4);
    descent = s16(hhea, 6);
    const QByteArray os2 = font.fontTable("OS/2");
    if (os2.size() >= 78 && (u16(os2, 62) & (1u << 7)) != 0) {
        ascent = s16(os2, 68);
        descent = s16(os2, 70);
    }
    // loca needs numGlyphs + 1 entries, the last ending the final glyph: 1000 glyphs with short
    // offsets need 2002 bytes.
    if (loca.size() < (numGlyphs + 1) * (longLoca ? 4 : 2) || hMetrics == 0 || hmtx.size() < hMetrics * 4)
        return false;
    // Printable ASCII without blanks or PDF delimiters: family "DejaVu Sans" with style "Book"
    // becomes DejaVuSans-Book.
    const QString fullName = font.familyName() + QLatin1Char('-') + font.styleName();
    for (const QChar c : fullName) {
        if (c.unicode() > ' ' && c.unicode() < 127 && !QByteArray("()<>[]{}/%").contains(char(c.unicode())))
            name.append(char(c.unicode()));
    }
    return true;
}

QByteArray PdfPages::Font::glyph(quint32 g) const {
    // Empty for a glyph number out of range, and for a glyph without outline bytes (to equal to
    // from).
    if (g >= quint32(numGlyphs))
        return {};
    // Short loca stores half offsets: entries 0x0010 and 0x0018 give bytes 32 to 48 of glyf.
    const quint32 from = longLoca ? u32(loca, g * 4) : quint32(u16(loca, g * 2)) * 2;
    const quint32 to = longLoca ? u32(loca, (g + 1) * 4) : quint32(u16(loca, (g + 1) * 2)) * 2;
    if (to <= from || to > quint32(glyf.size()))
        return {};
    return glyf.mid(from, to - from);
}

int PdfPages::Font::advance(quint32 g) const {
    // Glyphs at or past hMetrics share the last long entry's advance; each entry is 4 bytes, the
    // advance first.
    const int at = int(std::min<quint32>(g, quint32(hMetrics - 1))) * 4;
    return u16(hmtx, at);
}

void PdfPages::Font::make() {
    // The glyphs met, the empty glyph 0, and every part a composite glyph is made of.
    QSet<quint32> keep;
    QVector<quint32> todo{0};
    for (const auto& [g, text] : characters)
        todo.append(g);
    while (!todo.isEmpty()) {
        const quint32 g = todo.takeLast();
        if (keep.contains(g))
            continue;
        keep.insert(g);
        const QByteArray data = glyph(g);
        // Under ten bytes there is no glyph header; a contour count of zero or more is a simple
        // glyph with no parts.
        if (data.size() < 10 || s16(data, 0) >= 0)
            continue;
        // Walks the component records after the 10-byte header. Each has flags and a glyph index
        // (4 bytes), arguments of 4 bytes when flag 0x1 is set and 2 otherwise, then 2, 4 or 8
        // bytes of transform for flag 0x8, 0x40 or 0x80. Flag 0x20 says another record follows.
        for (qsizetype at = 10; at + 4 <= data.size();) {
            const quint16 flags = u16(data, at);
            todo.append(u16(data, at + 2));
            at += 4 + ((flags & 0x1) ? 4 : 2);
            if (flags & 0x8)
                at += 2;
            else if (flags & 0x40)
                at += 4;
            else if (flags & 0x80)
                at += 8;
            if (!(flags & 0x20))
                break;
        }
    }

    // The font file keeps every glyph number, so the documents can name glyphs as laid out; the
    // glyphs not kept are empty.
    QByteArray newGlyf, newLoca;
    // Each glyph's start goes into the new long loca. Kept glyphs are padded to 4 bytes; dropped
    // ones take no room, so their start equals the next glyph's.
    for (quint32 g = 0; g < quint32(numGlyphs); ++g) {
        put32(newLoca, quint32(newGlyf.size()));
        if (keep.contains(g)) {
            newGlyf += glyph(g);
            while (newGlyf.size() % 4)
                newGlyf.append('\0');
        }
    }
    // The closing entry ends the last glyph, giving numGlyphs + 1 entries.
    put32(newLoca, quint32(newGlyf.size()));
    QByteArray newHead = head;
    set16(newHead, 50, 1);  // long offsets
    set16(newHead, 8, 0);   // no whole-file checksum
    set16(newHead, 10, 0);
    const QVector<std::pair<QByteArray, QByteArray>> tables = {
        {"cvt ", cvt},  {"fpgm", fpgm},    {"glyf", newGlyf}, {"head", newHead}, {"hhea", hhea},
        {"hmtx", hmtx}, {"loca", newLoca}, {"maxp", maxp},    {"prep", prep}};
    // Tables the font lacks come back empty and are left out, so the directory counts only tables
    // with bytes.
    QVector<std::pair<QByteArray, QByteArray>> present;
    for (const auto& t : tables) {
        if (!t.second.isEmpty())
            present.append(t);
    }
    QByteArray sfnt;
    put32(sfnt, 0x00010000);
    const quint16 n = quint16(present.size());
    // The directory's binary-search fields: 9 tables give power 8 and log2 3, so searchRange 128
    // and rangeShift 16; 6 tables give 64, 2 and 32.
    quint16 power = 1, log2 = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log2;
    }
    put16(sfnt, n);
    put16(sfnt, quint16(power * 16));
    put16(sfnt, log2);
    put16(sfnt, quint16(n * 16 - power * 16));
    // Table data starts after the 12-byte header and one 16-byte record per table. The tables are
    // listed sorted by tag, as the directory is read.
    quint32 offset = quint32(12 + 16 * n);
    QByteArray body;
    for (const auto& [tag, data] : present) {
        QByteArray padded = data;
        while (padded.size() % 4)
            padded.append('\0');
        // Checksum over the padded table as big-endian 32-bit words, wrapping on overflow; the
        // record stores the unpadded length.
        quint32 sum = 0;
        for (qsizetype i = 0; i < padded.size(); i += 4)
            sum += u32(padded, i);
        sfnt += tag;
        put32(sfnt, sum);
        put32(sfnt, offset);
        put32(sfnt, quint32(data.size()));
        body += padded;
        offset += quint32(padded.size());
    }
    sfnt += body;
    // The uncompressed length, needed for /Length1 of the FontFile2 stream.
    fileLength = int(sfnt.size());
    file = deflated(sfnt);

    // Widths are in thousandths of an em: an advance of 1229 units in a 2048-unit font becomes
    // 600.
    const double perUnit = 1000.0 / unitsPerEm;
    widths = "[";
    QByteArray map;
    int entries = 0;
    QByteArray block;
    // Writes the pending beginbfchar block. Blocks hold at most 100 entries, so 250 glyphs give
    // blocks of 100, 100 and 50.
    const auto flush = [&] {
        if (entries == 0)
            return;
        map += QByteArray::number(entries) + " beginbfchar\n" + block + "endbfchar\n";
        block.clear();
        entries = 0;
    };
    // One W entry and one ToUnicode entry for each glyph met, in glyph order because the map is
    // ordered.
    for (const auto& [g, text] : characters) {
        widths += QByteArray::number(g) + " [" + QByteArray::number(qRound(advance(g) * perUnit)) + "] ";
        block += "<" + hex16(g) + "> <";
        for (const QChar c : text)
            block += hex16(c.unicode());
        block += ">\n";
        if (++entries == 100)
            flush();
    }
    flush();
    widths += "]";
    toUnicode = deflated(
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
        map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
    // The bounding box and metrics are font units scaled the same way; CapHeight reuses the
    // ascent.
    const auto scaled = [&](int v) -> QByteArray { return QByteArray::number(qRound(v * perUnit)); };
    descriptor = "/Flags 32 /FontBBox [" + scaled(s16(head, 36)) + " " + scaled(s16(head, 38)) + " " +
                 scaled(s16(head, 40)) + " " + scaled(s16(head, 42)) + "] /ItalicAngle 0 /Ascent " +
                 scaled(ascent) + " /Descent " + scaled(descent) + " /CapHeight " + scaled(ascent) +
                 " /StemV 80";
    // The bytes now match characters until text() adds a glyph and sets stale again.
    stale = false;
}

namespace {

// The fonts met in this run, shared by every document; forms may be printed from more than one thread.
QMutex fontsLock;
// Keyed in text() by family, style name, weight and slant. Size is not in the key because Tf gives
// it, so every size shares one Font and its glyphs. Entries are erased only when a load fails,
// before any document holds them, so Font pointers in fonts_ stay valid.
std::map<QString, std::unique_ptr<PdfPages::Font>>& knownFonts() {
    static std::map<QString, std::unique_ptr<PdfPages::Font>> fonts;
    return fonts;
}

}  // namespace

PdfPages::PdfPages(const QPageLayout& page, int dotsPerInch, const QString& title)
    : page_(page), title_(title) {
    // Device pixels from the paint rectangle's corner, y downwards, to points from the page's
    // bottom-left corner.
    const double scale = 72.0 / dotsPerInch;
    // The cm maps device pixel y to H − (oy + y)·s points. At 300 dpi s is 0.24; on an 80 mm page
    // (about 226.8 pt tall) a top margin of about 59 px puts pixel row 0 at about 212.6 pt.
    const QPointF origin = page.paintRectPixels(dotsPerInch).topLeft();
    transform_ = number(scale) + " 0 0 " + number(-scale) + " " + number(origin.x() * scale) + " " +
                 number(page.fullRectPoints().height() - origin.y() * scale) + " cm\n";
    // Every page's content starts with the transform, so newPage() puts it back.
    content_ = transform_;
}

// Sets the fill grey to white (1 g) and fills the rectangle; coordinates stay in device pixels
// because of the cm.
void PdfPages::fillWhite(const QRectF& r) {
    content_ += "1 g " + number(r.x()) + " " + number(r.y()) + " " + number(r.width()) + " " +
                number(r.height()) + " re f\n";
}

// Stroked in black (0 G) with the line width in pixels.
void PdfPages::frame(const QRectF& r, double lineWidth) {
    content_ += "0 G " + number(lineWidth) + " w " + number(r.x()) + " " + number(r.y()) + " " +
                number(r.width()) + " " + number(r.height()) + " re S\n";
}

void PdfPages::line(const QPointF& a, const QPointF& b, double lineWidth) {
    content_ += "0 G " + number(lineWidth) + " w " + number(a.x()) + " " + number(a.y()) + " m " +
                number(b.x()) + " " + number(b.y()) + " l S\n";
}

// Names each font by the order of its first use in this document, /F1, /F2; finish() lists the
// same names in every page's resources.
QString PdfPages::fontResource(Font* font) {
    for (const UsedFont& used : fonts_) {
        if (used.font == font)
            return used.resource;
    }
    fonts_.append({font, QStringLiteral("/F%1").arg(fonts_.size() + 1)});
    return fonts_.last().resource;
}

bool PdfPages::text(const QTextLayout& layout, const QPointF& origin) {
    // Every line is one run of one font whose glyphs are its characters' own, one for one; the
    // blanks at a wrapped line's end may be left out.
    struct Run {
        QGlyphRun run;
        QString text;
    };
    QVector<Run> runs;
    // Every line is checked before anything is written, so a false return here leaves the page
    // content untouched.
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const QList<QGlyphRun> lineRuns = line.glyphRuns();
        if (lineRuns.isEmpty())
            continue;
        // A line made of more than one glyph run is not written here.
        if (lineRuns.size() != 1)
            return false;
        const QString text = layout.text().mid(line.textStart(), line.textLength());
        const QList<quint32> glyphs = lineRuns.first().glyphIndexes();
        const QList<quint32> own = lineRuns.first().rawFont().glyphIndexesForString(text);
        // The font's own glyphs must be one per UTF-16 unit, so glyph g stands for text[g]. The
        // layout may have fewer glyphs only where trailing blanks were dropped: "ab " laid out as
        // two glyphs passes when they equal the first two own glyphs, since the third character is
        // a space.
        if (own.size() != text.size() || glyphs.size() > own.size())
            return false;
        for (qsizetype g = 0; g < own.size(); ++g) {
            if (g < glyphs.size() ? glyphs[g] != own[g] : !text[g].isSpace())
                return false;
        }
        runs.append({lineRuns.first(), text});
    }

    // Fonts and their character maps are shared with documents on other threads, so the rest runs
    // under the lock.
    QMutexLocker lock(&fontsLock);
    QByteArray out = "0 g BT\n";
    for (const Run& r : runs) {
        const QRawFont raw = r.run.rawFont();
        const QString key = raw.familyName() + QLatin1Char('|') + raw.styleName() + QLatin1Char('|') +
                            QString::number(raw.weight()) + QLatin1Char('|') +
                            QString::number(int(raw.style()));
        std::unique_ptr<Font>& font = knownFonts()[key];
        if (!font) {
            font = std::make_unique<Font>();
            // A font that cannot be embedded is forgotten, so a later call loads it again; this
            // call reports failure.
            if (!font->load(raw)) {
                font.reset();
                knownFonts().erase(key);
                return false;
            }
        }
        const QList<quint32> glyphs = r.run.glyphIndexes();
        const QList<QPointF> positions = r.run.positions();
        for (qsizetype g = 0; g < glyphs.size(); ++g) {
            // The first character met for a glyph stays its text. A new glyph marks the font
            // stale, so finish() makes it again.
            if (font->characters.try_emplace(glyphs[g], QString(r.text[g])).second)
                font->stale = true;
        }
        // The size is in device pixels, since the cm turns pixels into points.
        out += fontResource(font.get()).toLatin1() + " " + number(raw.pixelSize()) + " Tf\n";
        for (qsizetype g = 0; g < glyphs.size(); ++g) {
            const QPointF at = origin + positions[g];
            // Each glyph is placed alone at Qt's position, so the spacing matches QPainter's; the
            // −1 undoes the cm's flip so glyphs stand upright.
            out +=
                "1 0 0 -1 " + number(at.x()) + " " + number(at.y()) + " Tm <" + hex16(glyphs[g]) + "> Tj\n";
        }
    }
    content_ += out + "ET\n";
    return true;
}

// The finished page's content is kept whole; nothing is written until finish().
void PdfPages::newPage() {
    pages_.append(content_);
    content_ = transform_;
}

// The last page is appended here, so finish() must run once, after the last drawing.
QByteArray PdfPages::finish() {
    pages_.append(content_);
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    // offsets[n] is object n's byte offset; entry 0 is the head of the free list, so the first
    // object is 1.
    QVector<qsizetype> offsets(1, 0);
    const auto object = [&](const QByteArray& body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size() - 1) + " 0 obj\n" + body + "\nendobj\n";
        return offsets.size() - 1;
    };
    const auto stream = [&](const QByteArray& dict, const QByteArray& data) {
        return object("<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
                      "\nendstream");
    };
    const auto ref = [](qsizetype n) -> QByteArray { return QByteArray::number(n) + " 0 R"; };

    // Objects are numbered as written: the fonts first, then the pages, their tree and the catalogue.
    QByteArray fontDict;
    {
        QMutexLocker lock(&fontsLock);
        for (const UsedFont& used : fonts_) {
            Font& f = *used.font;
            // Made here under the lock if glyphs were added since the last make, so a document
            // gets every glyph met so far, its own included.
            if (f.stale)
                f.make();
            // Five objects per font: file, descriptor, CID font, ToUnicode map and Type 0 font.
            // Identity-H with an identity CIDToGIDMap makes the two-byte codes in Tj the glyph ids
            // themselves.
            const qsizetype file =
                stream("/Filter /FlateDecode /Length1 " + QByteArray::number(f.fileLength), f.file);
            const qsizetype descriptor = object("<< /Type /FontDescriptor /FontName /LAVENA+" + f.name + " " +
                                                f.descriptor + " /FontFile2 " + ref(file) + " >>");
            const qsizetype cid = object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LAVENA+" + f.name +
                                         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                         "/Supplement 0 >> /FontDescriptor " +
                                         ref(descriptor) + " /CIDToGIDMap /Identity /W " + f.widths + " >>");
            const qsizetype cmap = stream("/Filter /FlateDecode", f.toUnicode);
            const qsizetype type0 = object("<< /Type /Font /Subtype /Type0 /BaseFont /LAVENA+" + f.name +
                                           " /Encoding /Identity-H /DescendantFonts [" + ref(cid) +
                                           "] /ToUnicode " + ref(cmap) + " >>");
            fontDict += used.resource.toLatin1() + " " + ref(type0) + " ";
        }
    }
    const QRectF full = page_.fullRectPoints();
    const QByteArray mediaBox = "[0 0 " + number(full.width()) + " " + number(full.height()) + "]";
    // Each page writes two objects, so the tree's number follows them: two fonts take objects 1 to
    // 10, and three pages take 11 to 16, making the tree 17.
    const qsizetype pagesId = offsets.size() + 2 * pages_.size();  // written right after the pages
    QByteArray kids;
    for (const QByteArray& content : pages_) {
        const qsizetype contents = stream("/Filter /FlateDecode", deflated(content));
        const qsizetype pageId =
            object("<< /Type /Page /Parent " + ref(pagesId) + " /MediaBox " + mediaBox +
                   " /Resources << /Font << " + fontDict + ">> >> /Contents " + ref(contents) + " >>");
        kids += ref(pageId) + " ";
    }
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages_.size()) + " >>");
    const qsizetype catalog = object("<< /Type /Catalog /Pages " + ref(pagesId) + " >>");
    // Title as UTF-16BE hex with a byte-order mark, so any script survives.
    QByteArray title = "<FEFF";
    for (const QChar c : title_)
        title += hex16(c.unicode());
    title += ">";
    const qsizetype info = object("<< /Title " + title + " /Creator (lavena) /Producer (lavena) >>");

    // startxref points here; each entry is a 10-digit offset, a generation and n, 20 bytes with
    // the line end.
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size()) + "\n0000000000 65535 f \n";
    for (qsizetype i = 1; i < offsets.size(); ++i)
        pdf += QByteArray::number(offsets[i]).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size()) + " /Root " + ref(catalog) + " /Info " +
           ref(info) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace lavena
