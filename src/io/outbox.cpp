#include "io/outbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <stdexcept>

#include "domain/texts.h"
#include "io/log.h"
#include "io/wholefile.h"

namespace lavena {

namespace {

// Enough to tell whether the last weeks' daily reports went out.
constexpr int kSentKept = 200;

// Reports made in the last days are found again when the outbox is lost; older ones went out or
// were dealt with long ago.
constexpr int kRecoveredDays = 7;
// How long a change waits for the other program's change of the same outbox.
constexpr int kLockMs = 5000;

QString timeText(const QDateTime& t) {
    return t.toString(Qt::ISODate);
}

// The names the three visit reports take.
bool isReportName(const QString& name) {
    static const QRegularExpression report(QStringLiteral(
        "^(\\d{2}_\\d{2}_\\d{4}_(oper|itog)|\\d{4}_\\d{2}_\\d{2}_\\d{4}_\\d{2}_\\d{2})\\.csv$"));
    return report.match(name).hasMatch();
}

// The subject a report's mail had: the report's own date, its day or the end of its period.
QString subjectOf(const QString& reportName) {
    const QString stem = reportName.left(reportName.size() - 4);
    const QDate date = stem.size() == 21 ? QDate::fromString(stem.right(10), QStringLiteral("yyyy_MM_dd"))
                                         : QDate::fromString(stem.left(10), QStringLiteral("dd_MM_yyyy"));
    return QStringLiteral("Otchet ") + printedDate(date);
}

}  // namespace

Outbox::Outbox(QString path) : path_(std::move(path)) {}

Outbox::Contents Outbox::load() const {
    Contents c;
    QFile f(path_);
    if (!f.exists())
        return c;
    if (!f.open(QIODevice::ReadOnly))
        return recover(f.errorString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return recover(document.isNull() ? error.errorString() : QStringLiteral("not an object"));
    const QJsonObject root = document.object();
    for (const QJsonValue& v : root.value(QStringLiteral("waiting")).toArray()) {
        const QJsonObject o = v.toObject();
        c.waiting.append({o.value(QStringLiteral("file")).toString(),
                          o.value(QStringLiteral("subject")).toString(),
                          QDateTime::fromString(o.value(QStringLiteral("since")).toString(), Qt::ISODate),
                          QDateTime::fromString(o.value(QStringLiteral("tried")).toString(), Qt::ISODate),
                          o.value(QStringLiteral("reason")).toString()});
    }
    for (const QJsonValue& v : root.value(QStringLiteral("sent")).toArray()) {
        const QJsonObject o = v.toObject();
        c.sent.append({o.value(QStringLiteral("file")).toString(),
                       QDateTime::fromString(o.value(QStringLiteral("at")).toString(), Qt::ISODate)});
    }
    return c;
}

Outbox::Contents Outbox::recover(const QString& why) const {
    // What waited is not dropped silently: the broken file is kept aside for a person to look at,
    // and the reports still in the folder wait again (a report mailed twice is better than none).
    const QDateTime now = QDateTime::currentDateTime();
    const QString aside = path_ + QStringLiteral(".bad-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFile::rename(path_, aside) && QFile::exists(path_))
        throw std::runtime_error(
            QStringLiteral("%1 is unreadable (%2) and cannot be moved aside").arg(path_, why).toStdString());
    Log::line(
        QStringLiteral("outbox unreadable (%1): moved to %2; the recent reports in its folder wait again")
            .arg(why, aside));
    Contents c;
    const QFileInfo outbox(path_);
    const QString reason =
        QStringLiteral("список ожидающих был повреждён и сохранён как ") + QFileInfo(aside).fileName();
    for (const QFileInfo& report : outbox.absoluteDir().entryInfoList(QDir::Files, QDir::Name)) {
        if (!isReportName(report.fileName()) || report.lastModified().daysTo(now) > kRecoveredDays)
            continue;
        c.waiting.append({report.absoluteFilePath(), subjectOf(report.fileName()), report.lastModified(),
                          report.lastModified(), reason});
    }
    save(c);
    return c;
}

void Outbox::change(const std::function<void(Contents&)>& edit) {
    // Both gates' programs may change the outbox of a shared folder: one at a time, or one of them
    // would write over what the other just added.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(kLockMs))
        throw std::runtime_error(
            QStringLiteral("%1 is busy: another program is changing it").arg(path_).toStdString());
    Contents c = load();
    edit(c);
    save(c);
}

void Outbox::save(const Contents& c) const {
    QJsonArray waiting;
    for (const OutboxEntry& e : c.waiting) {
        waiting.append(QJsonObject{{QStringLiteral("file"), e.file},
                                   {QStringLiteral("subject"), e.subject},
                                   {QStringLiteral("since"), timeText(e.since)},
                                   {QStringLiteral("tried"), timeText(e.tried)},
                                   {QStringLiteral("reason"), e.reason}});
    }
    QJsonArray sent;
    for (const auto& s : c.sent)
        sent.append(
            QJsonObject{{QStringLiteral("file"), s.first}, {QStringLiteral("at"), timeText(s.second)}});
    // Written whole or not at all: a torn file would forget what waits.
    WholeFile::write(
        path_,
        QJsonDocument(QJsonObject{{QStringLiteral("waiting"), waiting}, {QStringLiteral("sent"), sent}})
            .toJson(QJsonDocument::Indented),
        WholeFile::GroupReads);
}

QVector<OutboxEntry> Outbox::waiting() const {
    return load().waiting;
}

bool Outbox::isWaiting(const QString& file) const {
    for (const OutboxEntry& e : load().waiting) {
        if (e.file == file)
            return true;
    }
    return false;
}

void Outbox::put(const OutboxEntry& entry) {
    change([&entry](Contents& c) {
        for (OutboxEntry& e : c.waiting) {
            if (e.file == entry.file) {
                const QDateTime since = e.since;
                e = entry;
                e.since = since;
                return;
            }
        }
        c.waiting.append(entry);
    });
}

void Outbox::markSent(const QString& file, const QDateTime& when) {
    change([&file, &when](Contents& c) {
        c.waiting.removeIf([&file](const OutboxEntry& e) { return e.file == file; });
        c.sent.removeIf([&file](const auto& s) { return s.first == file; });
        c.sent.append({file, when});
        if (c.sent.size() > kSentKept)
            c.sent.remove(0, c.sent.size() - kSentKept);
    });
}

bool Outbox::wasSent(const QString& file) const {
    for (const auto& s : load().sent) {
        if (s.first == file)
            return true;
    }
    return false;
}

}  // namespace lavena
