#include "io/csvreport.h"

#include <QIODevice>
#include <exception>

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

class Lines {
public:
    explicit Lines(QIODevice& out) : out_(out) {}
    void write(const QString& line) {
        const QByteArray bytes = line.toUtf8() + "\r\n";
        if (out_.write(bytes) != bytes.size()) {
            throw std::runtime_error(
                QStringLiteral("Cannot write the report: %1").arg(out_.errorString()).toStdString());
        }
    }

private:
    QIODevice& out_;
};

// One section; on failure the error line takes the place of what is missing.
bool writeSection(Lines& lines, Store& store, const QDate& first, const QDate& last, PostType post,
                  const QLocale& locale) {
    try {
        lines.write(post == SelfServicePost ? QStringLiteral("self service;;;;;;;")
                                            : QStringLiteral("employee washing;;;;;;;"));
        lines.write(QStringLiteral(";quantity;phone number;time_in;time_out;time total;tariff;sum"));
        const TimeTexts timeText(locale);
        int count = 0;
        qint64 totalMinutes = 0;
        Takings takings(PricePolicy::csvReport(), locale);
        store.forEachVisitLeftBetween(first, last, post, [&](const Visit& v) {
            const QString price = v.price.value_or(QString());
            const int minutes = minutesBetween(v.timeIn, v.timeOut);
            const Money sum = takings.add(price, minutes);
            totalMinutes += minutes;
            ++count;
            lines.write(QLatin1Char(';') + QString::number(count) + QLatin1Char(';') + v.phone +
                        QLatin1Char(';') + timeText(v.timeIn) + QLatin1Char(';') + timeText(v.timeOut) +
                        QLatin1Char(';') + QString::number(minutes) + QLatin1Char(';') + price +
                        QLatin1Char(';') + sum.toText(locale) + QLatin1Char(';'));
        });
        lines.write(QStringLiteral("total:;") + QString::number(count) + QStringLiteral(";;;;") +
                    QString::number(totalMinutes) + QStringLiteral(";;") + takings.total().toText(locale));
        return true;
    } catch (const std::exception& e) {
        try {
            lines.write(QStringLiteral("error;") + QString::fromUtf8(e.what()).simplified());
        } catch (const std::exception&) {
            // The file itself cannot be written: nothing more can be said in it.
        }
        return false;
    }
}

}  // namespace

bool writeVisitReport(QIODevice& out, Store& store, const QDate& first, const QDate& last,
                      const QLocale& locale) {
    Lines lines(out);
    const bool selfService = writeSection(lines, store, first, last, SelfServicePost, locale);
    const bool operatorPost = writeSection(lines, store, first, last, OperatorPost, locale);
    return selfService && operatorPost;
}

}  // namespace lavena
