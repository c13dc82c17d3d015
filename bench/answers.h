#pragma once

// What every benchmark needs to check its answers and to say what each side cost: a wrong answer
// ends the run with a message and exit status 1 (a fast wrong answer is no figure), the processor
// time of this process and of the children it waited for, and what a CSV output of a baseline holds.

#include <sys/resource.h>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QLocale>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "domain/money.h"

namespace lavena::bench {

[[noreturn]] inline void wrong(const QString& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "WRONG ANSWER: %s\n", qPrintable(what));
    std::exit(1);
}

// Says what was counted wrong, when it was.
inline void expectCount(const QString& what, qint64 got, qint64 expected) {
    if (got != expected)
        wrong(QStringLiteral("%1: %2, expected %3").arg(what).arg(got).arg(expected));
}

inline void expectMoney(const QString& what, Money got, Money expected) {
    if (got != expected)
        wrong(QStringLiteral("%1: %2, expected %3")
                  .arg(what, got.toText(QLocale::c()), expected.toText(QLocale::c())));
}

inline void expectText(const QString& what, const QString& got, const QString& expected) {
    if (got != expected)
        wrong(QStringLiteral("%1: \"%2\", expected \"%3\"").arg(what, got, expected));
}

// Processor time, user and system, in seconds: of this process's threads together (RUSAGE_SELF),
// or of the child processes it has waited for (RUSAGE_CHILDREN), such as psql or the sqlite3 shell.
inline double usageSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each line of a text file, without its line break (LF or CR LF), read block by block: reading a
// year's file whole would put its size on this process's peak. False when the file cannot be read.
template <typename Line>
bool eachLine(const QString& path, const Line& line) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray rest;
    QByteArray block(1 << 20, Qt::Uninitialized);
    const auto take = [&](QByteArrayView text) {
        if (text.endsWith('\r'))
            text.chop(1);
        line(text);
    };
    for (qint64 n; (n = f.read(block.data(), block.size())) > 0;) {
        rest.append(block.constData(), n);
        qsizetype from = 0;
        for (qsizetype end; (end = rest.indexOf('\n', from)) >= 0; from = end + 1)
            take(QByteArrayView(rest).sliced(from, end - from));
        rest.remove(0, from);
    }
    if (!rest.isEmpty())
        take(rest);
    return true;
}

// The cells of a CSV line; a quoted cell ("12,5") keeps its quotes, and its separators are no
// separators.
inline QList<QByteArrayView> cellsOf(QByteArrayView line, char separator) {
    QList<QByteArrayView> cells;
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype at = 0; at <= line.size(); ++at) {
        if (at < line.size() && line[at] == '"')
            quoted = !quoted;
        if (at < line.size() && (quoted || line[at] != separator))
            continue;
        cells.append(line.sliced(start, at - start));
        start = at + 1;
    }
    return cells;
}

// An amount as a CSV cell holds it, in the locale given; none when it is not one.
inline std::optional<Money> amountIn(QByteArrayView cell, const QLocale& locale = QLocale::c()) {
    return Money::parse(QString::fromUtf8(cell), locale);
}

// What a baseline's CSV output holds: its lines, the sum of one column read as stored amounts (with
// a point), and the lines whose column `markColumn` reads "t" (a boolean's true from psql).
struct CsvFigures {
    qint64 lines = 0;
    Money sum;
    qint64 marked = 0;
    qint64 notAmounts = 0;  // cells of the summed column that are not amounts
};

inline CsvFigures csvFigures(const QString& path, int sumColumn = -1, int markColumn = -1) {
    CsvFigures figures;
    eachLine(path, [&](QByteArrayView line) {
        ++figures.lines;
        if (sumColumn < 0 && markColumn < 0)
            return;
        const QList<QByteArrayView> cells = cellsOf(line, ',');
        if (sumColumn >= 0) {
            if (const std::optional<Money> amount = amountIn(cells.value(sumColumn)))
                figures.sum += *amount;
            else
                ++figures.notAmounts;
        }
        if (markColumn >= 0 && cells.value(markColumn) == "t")
            ++figures.marked;
    });
    return figures;
}

}  // namespace lavena::bench
