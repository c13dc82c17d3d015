#include "io/csvreport.h"

#include <QHash>
#include <QIODevice>
#include <QTemporaryFile>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "domain/barrier.h"
#include "domain/cashdesk.h"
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

QString paymentReportName(const QDate& first, const QDate& last) {
    return first.toString(QStringLiteral("yyyy_MM_dd")) + QLatin1Char('_') +
           last.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral("_oplaty.csv");
}

QString barrierReportName(const QDate& first, const QDate& last) {
    return first.toString(QStringLiteral("yyyy_MM_dd")) + QLatin1Char('_') +
           last.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral("_shlagbaum.csv");
}

namespace {

// Writes all the bytes, or throws ReportNotWritten with the device's reason.
void writeWhole(QIODevice& out, QByteArrayView bytes) {
    if (out.write(bytes.data(), bytes.size()) != bytes.size())
        throw ReportNotWritten(QStringLiteral("файл не записан: %1").arg(out.errorString()).toStdString());
}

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
        writeWhole(out_, buffer_);
        buffer_.resize(0);  // keeps its memory: clear() would give it back, and every block would grow anew
    }

private:
    static constexpr qsizetype kBlock = 64 << 10;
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
        if (bytes.isEmpty())
            return;  // an empty cell may have no bytes at all to copy from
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

// Where the operator post's section waits while the self-service section, which comes first, is
// written: both are written in one pass over the visits. In memory while it is short; a long one
// goes on in a temporary file (readable by this user alone, gone once the report is written), so a
// year's report holds no more than a block of it.
class HeldSection final : public QIODevice {
public:
    HeldSection() { open(QIODevice::WriteOnly); }

    // Writes what was held to the report's device.
    void copyTo(QIODevice& out) {
        if (!file_) {
            writeWhole(out, memory_);
            return;
        }
        const auto unreadable = [this] {
            return ReportNotWritten(
                QStringLiteral("временный файл не прочитан: %1").arg(file_->errorString()).toStdString());
        };
        if (!file_->flush() || !file_->seek(0))
            throw unreadable();
        QByteArray block(64 << 10, Qt::Uninitialized);
        for (;;) {
            const qint64 n = file_->read(block.data(), block.size());
            if (n < 0)
                throw unreadable();
            if (n == 0)
                break;
            writeWhole(out, QByteArrayView(block.constData(), n));
        }
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (!file_ && memory_.size() + size <= kInMemory) {
            memory_.append(data, size);
            return size;
        }
        if (!file_) {
            file_ = std::make_unique<QTemporaryFile>();
            if (!file_->open() || file_->write(memory_) != memory_.size()) {
                setErrorString(file_->errorString());
                return -1;
            }
            memory_ = QByteArray();
        }
        const qint64 written = file_->write(data, size);
        if (written != size)
            setErrorString(file_->errorString());
        return written;
    }

private:
    static constexpr qsizetype kInMemory = 256 << 10;
    QByteArray memory_;
    std::unique_ptr<QTemporaryFile> file_;
};

// One section as the visits come: a title, a header, a line per visit of its post and the total
// lines. Data that fails (a price that is not a number) ends the section with the line "error;" and
// the failure's message where it stopped; the visits after it are not its any more.
class Section {
public:
    Section(PostType post, QIODevice& out, const QLocale& locale)
        : lines_(out),
          locale_(locale),
          times_(locale),
          moneyTexts_(locale),
          takings_(PricePolicy::csvReport(), locale) {
        lines_.write(post == SelfServicePost ? QStringLiteral("self service;;;;;;;")
                                             : QStringLiteral("employee washing;;;;;;;"));
        lines_.write(QStringLiteral(";quantity;phone number;time_in;time_out;time total;tariff;sum;paid"));
    }

    // The visit's line; `nextCharge` keeps the place in the batch's charges.
    void add(const VisitRows& rows, qsizetype i, const ChargeRows& charges, qsizetype& nextCharge) {
        if (failed_)
            return;
        try {
            ++count_;
            const QTime in = rows.timeIn(i);
            const QTime out = rows.timeOut(i);
            const int minutes = minutesBetween(in, out);
            const Money sum = takings_.add(rows.price(i), minutes);
            totalMinutes_ += minutes;
            // What the exit ticket charged, where it is stored; empty for visits settled before.
            const std::optional<Charge> charge = charges.findFrom(rows.id(i), nextCharge);
            paid_.add(charge);
            if (charge && charge->bonus) {
                auto price = bonusPrices_.constFind(rows.price(i));
                if (price == bonusPrices_.constEnd())
                    price = bonusPrices_.insert(rows.price(i), Money::fromText(rows.price(i), locale_));
                bonusesValue_ += bonusValue(*charge, minutes, *price);
            }
            char digits[16];
            Line l;
            l.put(';');
            l.putNumber(count_);
            l.put(';');
            l.putTyped(rows.phoneUtf8(i, digits));
            l.put(';');
            l.put(times_.utf8(in));
            l.put(';');
            l.put(times_.utf8(out));
            l.put(';');
            l.putNumber(minutes);
            l.put(';');
            l.putTyped(rows.priceUtf8(i));
            l.put(';');
            l.put(moneyTexts_(sum));
            l.put(';');
            if (charge)
                l.put(moneyTexts_(charge->amount));
            lines_.line().append(l.bytes());
            lines_.end();
        } catch (const ReportNotWritten&) {
            throw;
        } catch (const std::exception& e) {
            fail(e);
        }
    }

    // The total lines; false when the section's data failed.
    bool end() {
        if (!failed_) {
            try {
                lines_.write(QStringLiteral("total:;") + QString::number(count_) + QStringLiteral(";;;;") +
                             QString::number(totalMinutes_) + QStringLiteral(";;") +
                             takings_.total().toText(locale_) + QLatin1Char(';') +
                             (paid_.known > 0 ? paid_.paid.toText(locale_) : QString()));
                if (paid_.bonuses > 0)
                    lines_.write(QStringLiteral("Бонусы;") + QString::number(paid_.bonuses) +
                                 QStringLiteral(";;;;;;;") + bonusesValue_.toText(locale_));
            } catch (const ReportNotWritten&) {
                throw;
            } catch (const std::exception& e) {
                fail(e);
            }
        }
        lines_.flush();
        return !failed_;
    }

private:
    void fail(const std::exception& e) {
        failed_ = true;
        // The reason may quote a stored price: a cell of what people typed like any other, so it
        // can neither run as a formula nor shift the columns.
        Line reason;
        reason.putTyped(QString::fromUtf8(e.what()).simplified().toUtf8());
        lines_.line().append("error;");
        lines_.line().append(reason.bytes());
        lines_.end();
    }

    Lines lines_;
    const QLocale& locale_;
    const TimeTexts times_;
    MoneyTexts moneyTexts_;
    Takings takings_;
    PaidTotal paid_;
    Money bonusesValue_;
    QHash<QString, Money> bonusPrices_;  // the prices of the visits with a bonus, read once each
    qint64 count_ = 0;
    qint64 totalMinutes_ = 0;
    bool failed_ = false;
};

// Visits read and formatted per batch: the report holds a few batches, not the period.
constexpr qsizetype kBatchRows = 4096;

// Batches on their way from the thread that reads them to the one that writes their lines, so that
// the database is read while the lines of what came before are written. At most two wait; the
// reader waits for room. A writer that fails stops the reader at its next batch.
class BatchQueue {
public:
    // Hands a batch's contents on (the batch is left empty); false once the writer has stopped.
    bool put(VisitBatch& batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_.size() < kWaiting || stopped_; });
        if (stopped_)
            return false;
        VisitBatch taken;
        if (!spare_.empty()) {
            taken = std::move(spare_.back());
            spare_.pop_back();
        }
        std::swap(taken, batch);
        waiting_.push_back(std::move(taken));
        changed_.notify_all();
        return true;
    }
    // The next batch into `into`; false once the reader is done and nothing waits.
    bool take(VisitBatch& into) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_.empty() || done_; });
        if (waiting_.empty())
            return false;
        into = std::move(waiting_.front());
        waiting_.pop_front();
        changed_.notify_all();
        return true;
    }
    // A batch written, kept for its memory.
    void giveBack(VisitBatch& batch) {
        batch.rows.clear();
        batch.charges.clear();
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(batch));
    }
    void readerDone() {
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    void writerStopped() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    static constexpr size_t kWaiting = 2;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<VisitBatch> waiting_;
    std::vector<VisitBatch> spare_;
    bool done_ = false;
    bool stopped_ = false;
};

}  // namespace

bool writeVisitReport(QIODevice& out, Store& store, const QDate& first, const QDate& last,
                      const QLocale& locale) {
    HeldSection held;
    Section selfService(SelfServicePost, out, locale);
    Section operatorPost(OperatorPost, held, locale);
    // The store is read on this thread, whose connection it is; the lines are written on another.
    BatchQueue queue;
    std::exception_ptr writeFailed;
    std::thread writer([&] {
        try {
            VisitBatch batch;
            while (queue.take(batch)) {
                const VisitRows& rows = batch.rows;
                qsizetype nextCharge = 0;  // rows come in key order, as the charges do
                for (qsizetype i = 0; i < rows.size(); ++i) {
                    if (rows.postType(i) == SelfServicePost)
                        selfService.add(rows, i, batch.charges, nextCharge);
                    else if (rows.postType(i) == OperatorPost)
                        operatorPost.add(rows, i, batch.charges, nextCharge);
                }
                queue.giveBack(batch);
            }
        } catch (...) {
            writeFailed = std::current_exception();
            queue.writerStopped();
        }
    });
    std::exception_ptr readFailed;
    try {
        store.visitBatchesLeftBetween(first, last, kBatchRows, [&queue](VisitBatch& batch) {
            if (!queue.put(batch))
                throw ReportNotWritten("stopped");  // the writer's own failure is reported below
        });
    } catch (...) {
        readFailed = std::current_exception();
    }
    queue.readerDone();
    writer.join();
    if (writeFailed)
        std::rethrow_exception(writeFailed);
    if (readFailed) {
        try {
            std::rethrow_exception(readFailed);
        } catch (const DbError& e) {
            // Rows that could not be read make a report that is not whole: it is not to be sent.
            throw ReportNotWritten(QStringLiteral("база данных не прочитана: %1")
                                       .arg(QString::fromUtf8(e.what()).simplified())
                                       .toStdString());
        }
    }
    const bool selfServiceWhole = selfService.end();
    const bool operatorWhole = operatorPost.end();
    held.copyTo(out);
    return selfServiceWhole && operatorWhole;
}

namespace {

// A long period's payments, or barriers' rows, are read a month at a time, so that the report never
// holds them all.
constexpr int kDaysAtOnce = 31;

ReportNotWritten notRead(const std::exception& e) {
    return ReportNotWritten(QStringLiteral("база данных не прочитана: %1")
                                .arg(QString::fromUtf8(e.what()).simplified())
                                .toStdString());
}

}  // namespace

void writePaymentReport(QIODevice& out, Store& store, const QDate& first, const QDate& last,
                        const QLocale& locale) {
    try {
        if (!store.keepsPayments())
            throw ReportNotWritten(
                "в базе данных нет кассы: её таблицы ещё не созданы этой версией программы");
    } catch (const DbError& e) {
        throw notRead(e);
    }
    Lines lines(out);
    lines.write(
        QStringLiteral("payment;paid_at;method;amount;shift;cancels;reason;date_out;time_out;phone "
                       "number;ticket"));
    const TimeTexts times(locale);
    MoneyTexts moneyTexts(locale);
    QHash<QDate, QByteArray> dates;  // each day's text, made once
    const auto date = [&](const QDate& day) -> const QByteArray& {
        auto text = dates.constFind(day);
        if (text == dates.constEnd())
            text = dates.insert(day, shortDateText(day, locale).toUtf8());
        return *text;
    };
    for (QDate from = first; from <= last; from = from.addDays(kDaysAtOnce)) {
        const QDate to = std::min(last, from.addDays(kDaysAtOnce - 1));
        QVector<PaymentLine> rows;
        ChargeRows charges;
        try {
            rows = store.paymentLines(from, to);
            if (!rows.isEmpty()) {
                const auto [low, high] = std::minmax_element(rows.cbegin(), rows.cend(),
                                                             [](const PaymentLine& a, const PaymentLine& b) {
                                                                 return a.payment.visitId < b.payment.visitId;
                                                             });
                charges = store.charges(low->payment.visitId, high->payment.visitId);
            }
        } catch (const DbError& e) {
            throw notRead(e);
        }
        for (const PaymentLine& row : std::as_const(rows)) {
            const Payment& p = row.payment;
            // Keys, moments and amounts are the program's own texts of typed values (an amount is
            // digits, a decimal separator and a cancellation's minus, which no spreadsheet takes for
            // a formula); the reason and the phone number are cells of what people typed.
            Line l;
            l.putNumber(p.id);
            l.put(';');
            if (p.paidAt.isValid()) {
                l.put(date(p.paidAt.date()));
                l.put(' ');
                l.put(times.utf8(p.paidAt.time()));
            }
            l.put(';');
            l.put(payMethodName(p.method).toUtf8());
            l.put(';');
            l.put(moneyTexts(p.amount));
            l.put(';');
            if (p.shiftId)
                l.putNumber(*p.shiftId);
            l.put(';');
            if (p.cancels)
                l.putNumber(*p.cancels);
            l.put(';');
            l.putTyped(p.reason.toUtf8());
            l.put(';');
            if (row.visitDate.isValid())
                l.put(date(row.visitDate));
            l.put(';');
            if (row.visitTime.isValid())
                l.put(times.utf8(row.visitTime));
            l.put(';');
            l.putTyped(row.phone.toUtf8());
            l.put(';');
            if (const std::optional<Charge> charge = charges.find(p.visitId))
                l.put(moneyTexts(charge->amount));
            lines.line().append(l.bytes());
            lines.end();
        }
    }
    lines.flush();
}

void writeBarrierReport(QIODevice& out, Store& store, const QDate& first, const QDate& last,
                        const QLocale& locale) {
    try {
        if (!store.keepsBarriers())
            throw ReportNotWritten(
                "в базе данных нет шлагбаумов: их таблицы ещё не созданы этой версией программы");
    } catch (const DbError& e) {
        throw notRead(e);
    }
    Lines lines(out);
    lines.write(QStringLiteral("at;gate;kind;who;reason"));
    const TimeTexts times(locale);
    const QByteArray staff = QStringLiteral("открытие сотрудником").toUtf8();
    const QByteArray withoutTicket = QStringLiteral("без талона").toUtf8();
    const QByteArray gates[] = {barrierGateText(BarrierGate::In).toUtf8(),
                                barrierGateText(BarrierGate::Out).toUtf8()};
    // One line of either kind: staff openings carry who and why, cars without a ticket neither.
    struct Row {
        QDateTime at;
        BarrierGate gate;
        const BarrierOpening* opening;  // none: a car without a ticket
    };
    for (QDate from = first; from <= last; from = from.addDays(kDaysAtOnce)) {
        const QDate to = std::min(last, from.addDays(kDaysAtOnce - 1));
        QVector<BarrierOpening> openings;
        QVector<Passage> passages;
        try {
            openings = store.openingsBetween(from, to);
            passages = store.passagesBetween(from, to);
        } catch (const DbError& e) {
            throw notRead(e);
        }
        std::vector<Row> rows;
        for (const BarrierOpening& o : std::as_const(openings)) {
            if (o.cause == OpeningCause::Staff && o.ok)
                rows.push_back({o.openedAt, o.gate, &o});
        }
        for (const Passage& p : std::as_const(passages)) {
            if (p.withoutTicket())
                rows.push_back({p.passedAt, p.gate, nullptr});
        }
        // Each list comes in the order its rows were made; the two are merged by their moments.
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.at < b.at; });
        for (const Row& row : rows) {
            Line l;
            if (row.at.isValid()) {
                l.put(shortDateText(row.at.date(), locale).toUtf8());
                l.put(' ');
                l.put(times.utf8(row.at.time()));
            }
            l.put(';');
            l.put(gates[row.gate == BarrierGate::In ? 0 : 1]);
            l.put(';');
            l.put(row.opening ? staff : withoutTicket);
            l.put(';');
            if (row.opening) {
                l.putTyped(row.opening->who.toUtf8());
                l.put(';');
                l.putTyped(row.opening->reason.toUtf8());
            } else {
                l.put(';');
            }
            lines.line().append(l.bytes());
            lines.end();
        }
    }
    lines.flush();
}

}  // namespace lavena
