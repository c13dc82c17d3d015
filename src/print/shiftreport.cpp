// The shift report: its lines of text, and their layout on the 80 mm roll.

#include "print/shiftreport.h"

namespace lavena {

namespace {

QString moment(const QDateTime& at) {
    return at.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString counted(const PaidCount& c) {
    return QStringLiteral("%1 шт., %2").arg(c.count).arg(roublesText(c.sum));
}

// A difference with its sign: what the drawer holds beyond (+) or short of (−) its records.
QString signedRoubles(Money m) {
    // Only amounts above zero get a "+"; a negative amount's sign is left to roublesText, and zero
    // gets no sign.
    return (m > Money() ? QStringLiteral("+") : QString()) + roublesText(m);
}

// A line cut at blanks into parts that fit the roll's width at its font (about 40 letters); the
// parts after the first are indented under it.
QStringList wrapped(const QString& line) {
    constexpr int kWidth = 40;
    // The line's leading blanks are kept as a prefix on every part, so an indented entry stays
    // indented after wrapping.
    qsizetype blanks = 0;
    while (blanks < line.size() && line[blanks] == QLatin1Char(' '))
        ++blanks;
    const QString prefix = line.left(blanks);
    QStringList parts;
    QString current;
    // Splitting with SkipEmptyParts collapses runs of inner blanks to one blank.
    for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The check counts the prefix, the part so far, one blank and the word, and breaks only a
        // part that already holds something. A single word longer than 40 letters therefore stays
        // whole. For example, prefix 2, part 30 and word 9 give 2+30+1+9=42>40, so the part is
        // emitted.
        if (!current.isEmpty() && prefix.size() + current.size() + 1 + word.size() > kWidth) {
            parts << prefix + current;
            // Continuation parts start with four blanks, which count toward the width. The check
            // below keeps a fifth blank from being added before the first word.
            current = QStringLiteral("    ");
        }
        if (!current.isEmpty() && !current.endsWith(QLatin1Char(' ')))
            current += QLatin1Char(' ');
        current += word;
    }
    // An empty or all-blank line still yields one part, equal to its prefix.
    parts << prefix + current;
    return parts;
}

}  // namespace

QStringList shiftReportLines(const ShiftReport& r) {
    const ShiftFigures& f = r.figures;
    QStringList lines;
    const auto line = [&lines](const QString& what, const QString& value) {
        lines << what + QStringLiteral(": ") + value;
    };
    line(QStringLiteral("Кассир"), r.shift.cashier);
    line(QStringLiteral("Открыта"), moment(r.shift.openedAt));
    // A shift not yet closed has no valid closing time and shows "открыта" instead.
    line(QStringLiteral("Закрыта"),
         r.shift.closedAt.isValid() ? moment(r.shift.closedAt) : QStringLiteral("открыта"));
    line(QStringLiteral("Талонов выезда"), QString::number(r.exitTickets));
    line(QStringLiteral("Наличными"), counted(f.cash));
    line(QStringLiteral("Картой"), counted(f.card));
    line(QStringLiteral("Без оплаты (0 руб.)"), QString::number(f.none.count) + QStringLiteral(" шт."));
    line(QStringLiteral("Отменено"), counted(f.cancelled));
    // Each cancelled payment is listed with its amount negated (Money() minus the amount), so it
    // reads as taken back.
    for (const Payment& c : r.cancelled) {
        lines << QStringLiteral("  %1 %2 %3 — %4")
                     .arg(c.paidAt.toString(QStringLiteral("HH:mm")), payMethodText(c.method),
                          roublesText(Money() - c.amount), c.reason);
    }
    // The unpaid total is summed here from the listed exits rather than taken from the figures.
    Money unpaidSum;
    for (const UnpaidExit& u : r.unpaid)
        unpaidSum += u.amount;
    line(QStringLiteral("Не оплачено"),
         QStringLiteral("%1 шт., %2").arg(r.unpaid.size()).arg(roublesText(unpaidSum)));
    for (const UnpaidExit& u : r.unpaid) {
        lines << QStringLiteral("  %1 %2 …%3 %4")
                     .arg(u.dateOut.toString(QStringLiteral("dd.MM")),
                          u.timeOut.toString(QStringLiteral("HH:mm")), phoneTail(u.phone),
                          roublesText(u.amount));
    }
    line(QStringLiteral("В кассе при открытии"), roublesText(r.shift.cashAtOpen));
    line(QStringLiteral("Внесено"), roublesText(f.putIn));
    line(QStringLiteral("Изъято"), roublesText(f.takenOut));
    for (const CashMove& m : r.moves) {
        lines << QStringLiteral("  %1 %2 — %3")
                     .arg(m.movedAt.toString(QStringLiteral("HH:mm")), signedRoubles(m.amount), m.reason);
    }
    // A value stored with the shift takes precedence over the one computed from the figures.
    const Money expected = r.shift.cashExpected.value_or(f.expectedCash);
    line(QStringLiteral("Должно быть в кассе"), roublesText(expected));
    // Counted cash and the difference appear only once cash was counted. The difference is counted
    // minus expected: 1000 counted against 1050 expected gives −50, without a "+".
    if (r.shift.cashCounted) {
        line(QStringLiteral("Пересчитано"), roublesText(*r.shift.cashCounted));
        line(QStringLiteral("Расхождение"), signedRoubles(*r.shift.cashCounted - expected));
    }
    // Barrier openings by staff and cars without a ticket appear only when the report carries
    // barrier data.
    if (r.barriers) {
        line(QStringLiteral("Открытий шлагбаума сотрудником"), QString::number(r.staffOpenings.size()));
        for (const BarrierOpening& o : r.staffOpenings) {
            lines << QStringLiteral("  %1 %2 %3 — %4")
                         .arg(o.openedAt.toString(QStringLiteral("HH:mm")), barrierGateText(o.gate), o.who,
                              o.reason);
        }
        line(QStringLiteral("Машин без талона"), QString::number(r.withoutTicket.size()));
        for (const Passage& p : r.withoutTicket) {
            lines << QStringLiteral("  %1 %2").arg(p.passedAt.toString(QStringLiteral("HH:mm")),
                                                   barrierGateText(p.gate));
        }
    }
    return lines;
}

Layout shiftReportLayout(const ShiftReport& r) {
    Layout l;
    l.name = QStringLiteral("shift-report");
    l.pageWidth = 80.00;
    l.pageLength = 270.90;
    l.margin = 5.00;
    l.title.width = 69.85;
    l.title.height = 12.00;
    l.title.frame = true;
    l.title.labels = {
        layoutLabel("title", 4.50, 2.00, kNarrow, 14, true,
                    QStringLiteral("Отчёт о смене № %1").arg(r.shift.id)),
    };
    // One line per row: a line too long for the roll goes on in the next rows, indented.
    l.detail.width = 69.85;
    l.detail.height = 5.50;
    l.detail.labels = {layoutLabel("line", 2.00, 1.00, kArial, 9, false, QString())};
    // Every wrapped part becomes a row of its own, filling the single "line" label, so one long
    // report line takes several 5.5 rows.
    for (const QString& text : shiftReportLines(r)) {
        for (const QString& part : wrapped(text))
            l.rows.append({{QStringLiteral("line"), part}});
    }
    return l;
}

}  // namespace lavena
