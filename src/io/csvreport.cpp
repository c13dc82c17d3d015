#include "io/csvreport.h"

#include <QHash>
#include <QIODevice>
#include <algorithm>
#include <exception>

#include "domain/charges.h"
#include "domain/money.h"
#include "domain/takings.h"
#include "domain/texts.h"
#include "store/store.h"

namespace lavena {

QString currentDayReportName(const QDate& day) {
    return day.toString(QStringLiteral("dd_MM_yyyy")) + QStringLiteral("_oper.csv");
}

QString previousDayReportName(const QDate& day) {
    return day.toString(QStringLiteral("dd_MM_yyyy")) + QStringLiteral("_itog.csv");
}

QString periodReportName(const QDate& first, const QDate& last) {
    return first.toString(QStringLiteral("yyyy_MM_dd")) + QLatin1Char('_') +
           last.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".csv");
}

namespace {

// The report's bytes, built in memory and written in large blocks.
class Lines {
public:
    explicit Lines(QIODevice& out) : out_(out) { buffer_.reserve(kBlock + 4096); }
    // The line being built; end() closes it.
    QByteArray& line() { return buffer_; }
    void end() {
        buffer_ += "\r\n";
        if (buffer_.size() >= kBlock)
            flush();
    }
    void write(const QString& text) {
        buffer_ += text.toUtf8();
        end();
    }
    void flush() {
        if (buffer_.isEmpty())
            return;
        if (out_.write(buffer_) != buffer_.size())
            throw ReportNotWritten(
                QStringLiteral("файл не записан: %1").arg(out_.errorString()).toStdString());
        buffer_.clear();
    }

private:
    static constexpr qsizetype kBlock = 1 << 20;
    QIODevice& out_;
    QByteArray buffer_;
};

// Amounts as the report writes them, each formatted once: a year repeats a few thousand.
class MoneyTexts {
public:
    explicit MoneyTexts(const QLocale& locale) : locale_(locale) {}
    const QByteArray& operator()(Money amount) {
        auto text = texts_.constFind(amount.units());
        if (text == texts_.constEnd())
            text = texts_.insert(amount.units(), amount.toText(locale_).toUtf8());
        return *text;
    }

private:
    const QLocale& locale_;
    QHash<qint64, QByteArray> texts_;
};

// A whole number in decimal, without a temporary array for every line.
void appendNumber(QByteArray& b, qint64 n) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    const bool negative = n < 0;
    quint64 u = negative ? quint64(0) - quint64(n) : quint64(n);
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative)
        *--p = '-';
    b.append(p, end - p);
}

// A cell taken from what people typed (a phone number, a price) that was just appended to the line
// from `start` on, made safe: one that a spreadsheet would take for a formula gets a leading
// apostrophe, and one that holds the separator, a quote or a line break is quoted, so it can neither
// run as a formula nor shift the columns. Ordinary cells stay byte for byte as they are.
void guardCell(QByteArray& line, qsizetype start) {
    const qsizetype size = line.size() - start;
    if (size == 0)
        return;
    const char first = line.at(start);
    const bool formula =
        first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
    bool quote = false;
    for (qsizetype i = start; i < line.size() && !quote; ++i) {
        const char c = line.at(i);
        quote = c == ';' || c == '"' || c == '\n' || c == '\r';
    }
    if (!formula && !quote)
        return;
    QByteArray cell = line.mid(start);
    line.truncate(start);
    if (formula)
        cell.prepend('\'');
    if (quote) {
        cell.replace("\"", "\"\"");
        cell = '"' + cell + '"';
    }
    line += cell;
}

// The charges stored for the report's visits, read at once over the range of their keys.
ChargeRows chargesOf(Store& store, const VisitRows& rows) {
    if (rows.size() == 0)
        return {};
    qint64 lowest = rows.id(0);
    qint64 highest = lowest;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        lowest = std::min(lowest, rows.id(i));
        highest = std::max(highest, rows.id(i));
    }
    return store.charges(lowest, highest);
}

// One section; on failure the error line takes the place of what is missing.
// The visits of the period are read once for both sections; each section takes its post's rows.
bool writeSection(Lines& lines, const VisitRows& rows, const ChargeRows& charges, PostType post,
                  const QLocale& locale) {
    try {
        lines.write(post == SelfServicePost ? QStringLiteral("self service;;;;;;;")
                                            : QStringLiteral("employee washing;;;;;;;"));
        lines.write(QStringLiteral(";quantity;phone number;time_in;time_out;time total;tariff;sum;paid"));
        PaidTotal paid;
        Money bonusesValue;
        QHash<QString, Money> bonusPrices;  // the prices of the visits with a bonus, read once each
        qsizetype nextCharge = 0;           // rows come in key order, as the charges do
        const TimeTexts times(locale);
        MoneyTexts moneyTexts(locale);
        qint64 totalMinutes = 0;
        Takings takings(PricePolicy::csvReport(), locale);
        qint64 count = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.postType(i) != post)
                continue;
            ++count;
            const QTime in = rows.timeIn(i);
            const QTime out = rows.timeOut(i);
            const int minutes = minutesBetween(in, out);
            const Money sum = takings.add(rows.price(i), minutes);
            totalMinutes += minutes;
            QByteArray& b = lines.line();
            b += ';';
            appendNumber(b, count);
            b += ';';
            qsizetype cell = b.size();
            rows.appendPhoneUtf8(i, b);
            guardCell(b, cell);
            b += ';';
            b += times.utf8(in);
            b += ';';
            b += times.utf8(out);
            b += ';';
            appendNumber(b, minutes);
            b += ';';
            cell = b.size();
            b += rows.priceUtf8(i);
            guardCell(b, cell);
            b += ';';
            b += moneyTexts(sum);
            b += ';';
            // What the exit ticket charged, where it is stored; empty for visits settled before.
            const std::optional<Charge> charge = charges.findFrom(rows.id(i), nextCharge);
            paid.add(charge);
            if (charge) {
                b += moneyTexts(charge->amount);
                if (charge->bonus) {
                    auto price = bonusPrices.constFind(rows.price(i));
                    if (price == bonusPrices.constEnd())
                        price = bonusPrices.insert(rows.price(i), Money::fromText(rows.price(i), locale));
                    bonusesValue += bonusValue(*charge, minutes, *price);
                }
            }
            lines.end();
        }
        lines.write(QStringLiteral("total:;") + QString::number(count) + QStringLiteral(";;;;") +
                    QString::number(totalMinutes) + QStringLiteral(";;") + takings.total().toText(locale) +
                    QLatin1Char(';') + (paid.known > 0 ? paid.paid.toText(locale) : QString()));
        if (paid.bonuses > 0)
            lines.write(QStringLiteral("Бонусы;") + QString::number(paid.bonuses) +
                        QStringLiteral(";;;;;;;") + bonusesValue.toText(locale));
        return true;
    } catch (const ReportNotWritten&) {
        throw;
    } catch (const std::exception& e) {
        lines.write(QStringLiteral("error;") + QString::fromUtf8(e.what()).simplified());
        return false;
    }
}

}  // namespace

bool writeVisitReport(QIODevice& out, Store& store, const QDate& first, const QDate& last,
                      const QLocale& locale) {
    VisitRows rows;
    ChargeRows charges;
    try {
        rows = store.visitRowsLeftBetween(first, last, std::nullopt);
        charges = chargesOf(store, rows);
    } catch (const DbError& e) {
        // Rows that could not be read make a report that is not whole: it is not to be sent.
        throw ReportNotWritten(QStringLiteral("база данных не прочитана: %1")
                                   .arg(QString::fromUtf8(e.what()).simplified())
                                   .toStdString());
    }
    Lines lines(out);
    const bool selfService = writeSection(lines, rows, charges, SelfServicePost, locale);
    const bool operatorPost = writeSection(lines, rows, charges, OperatorPost, locale);
    lines.flush();
    return selfService && operatorPost;
}

}  // namespace lavena
