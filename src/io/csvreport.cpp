#include "io/csvreport.h"

#include <QHash>
#include <QIODevice>
#include <algorithm>
#include <cstring>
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
        buffer_.append(text.toUtf8());
        end();
    }
    void flush() {
        if (buffer_.isEmpty())
            return;
        if (out_.write(buffer_) != buffer_.size())
            throw ReportNotWritten(
                QStringLiteral("файл не записан: %1").arg(out_.errorString()).toStdString());
        buffer_.resize(0);  // keeps its memory: clear() would give it back, and every block would grow anew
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

// A whole number in decimal, written into the end of `room`, without a temporary array.
QByteArrayView decimal(qint64 n, char (&room)[24]) {
    char* end = room + sizeof room;
    char* p = end;
    const bool negative = n < 0;
    quint64 u = negative ? quint64(0) - quint64(n) : quint64(n);
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative)
        *--p = '-';
    return QByteArrayView(p, end - p);
}

// Whether a cell taken from what people typed (a phone number, a price) must be made safe, and how:
// one that a spreadsheet would take for a formula gets a leading apostrophe, and one that holds the
// separator, a quote or a line break is quoted, so it can neither run as a formula nor shift the
// columns. Ordinary cells stay byte for byte as they are.
struct CellGuard {
    bool apostrophe = false;
    bool quotes = false;
};

CellGuard guardFor(QByteArrayView cell) {
    CellGuard guard;
    if (cell.isEmpty())
        return guard;
    const char first = cell.front();
    guard.apostrophe =
        first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
    for (const char c : cell) {
        if (c == ';' || c == '"' || c == '\n' || c == '\r') {
            guard.quotes = true;
            break;
        }
    }
    return guard;
}

// One line of the report, put together on the stack and appended to the report in one piece: a year
// has a million lines, and each piece appended on its own costs more than the rest of the line's
// work. A line too long for the stack goes on in memory of its own.
class Line {
public:
    void put(char c) { put(QByteArrayView(&c, 1)); }
    void put(QByteArrayView bytes) {
        if (!spilled_ && end_ - at_ >= bytes.size()) {
            std::memcpy(at_, bytes.data(), size_t(bytes.size()));
            at_ += bytes.size();
            return;
        }
        if (!spilled_) {
            spill_ = QByteArray(line_, at_ - line_);
            spilled_ = true;
        }
        spill_.append(bytes);
    }
    void putNumber(qint64 n) {
        char room[24];
        put(decimal(n, room));
    }
    // A cell of what people typed, made safe where it has to be.
    void putTyped(QByteArrayView cell) {
        const CellGuard guard = guardFor(cell);
        if (!guard.apostrophe && !guard.quotes) {
            put(cell);
            return;
        }
        QByteArray safe = cell.toByteArray();
        if (guard.apostrophe)
            safe.prepend('\'');
        if (guard.quotes) {
            safe.replace("\"", "\"\"");
            safe = '"' + safe + '"';
        }
        put(safe);
    }
    QByteArrayView bytes() const {
        return spilled_ ? QByteArrayView(spill_) : QByteArrayView(line_, at_ - line_);
    }

private:
    char line_[512];
    char* at_ = line_;
    char* const end_ = line_ + sizeof line_;
    bool spilled_ = false;
    QByteArray spill_;
};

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
            // What the exit ticket charged, where it is stored; empty for visits settled before.
            const std::optional<Charge> charge = charges.findFrom(rows.id(i), nextCharge);
            paid.add(charge);
            if (charge && charge->bonus) {
                auto price = bonusPrices.constFind(rows.price(i));
                if (price == bonusPrices.constEnd())
                    price = bonusPrices.insert(rows.price(i), Money::fromText(rows.price(i), locale));
                bonusesValue += bonusValue(*charge, minutes, *price);
            }
            char digits[16];
            Line l;
            l.put(';');
            l.putNumber(count);
            l.put(';');
            l.putTyped(rows.phoneUtf8(i, digits));
            l.put(';');
            l.put(times.utf8(in));
            l.put(';');
            l.put(times.utf8(out));
            l.put(';');
            l.putNumber(minutes);
            l.put(';');
            l.putTyped(rows.priceUtf8(i));
            l.put(';');
            l.put(moneyTexts(sum));
            l.put(';');
            if (charge)
                l.put(moneyTexts(charge->amount));
            lines.line().append(l.bytes());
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
    Store::RowsWithCharges read;
    try {
        read = store.visitRowsWithChargesLeftBetween(first, last);
    } catch (const DbError& e) {
        // Rows that could not be read make a report that is not whole: it is not to be sent.
        throw ReportNotWritten(QStringLiteral("база данных не прочитана: %1")
                                   .arg(QString::fromUtf8(e.what()).simplified())
                                   .toStdString());
    }
    Lines lines(out);
    const bool selfService = writeSection(lines, read.visits, read.charges, SelfServicePost, locale);
    const bool operatorPost = writeSection(lines, read.visits, read.charges, OperatorPost, locale);
    lines.flush();
    return selfService && operatorPost;
}

}  // namespace lavena
