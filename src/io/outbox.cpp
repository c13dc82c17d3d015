#include "io/outbox.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "io/wholefile.h"

namespace lavena {

namespace {

// Enough to tell whether the last weeks' daily reports went out.
constexpr int kSentKept = 200;

QString timeText(const QDateTime& t) {
    return t.toString(Qt::ISODate);
}

}  // namespace

Outbox::Outbox(QString path) : path_(std::move(path)) {}

Outbox::Contents Outbox::load() const {
    Contents c;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return c;
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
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
    Contents c = load();
    for (OutboxEntry& e : c.waiting) {
        if (e.file == entry.file) {
            const QDateTime since = e.since;
            e = entry;
            e.since = since;
            save(c);
            return;
        }
    }
    c.waiting.append(entry);
    save(c);
}

void Outbox::markSent(const QString& file, const QDateTime& when) {
    Contents c = load();
    c.waiting.removeIf([&file](const OutboxEntry& e) { return e.file == file; });
    c.sent.removeIf([&file](const auto& s) { return s.first == file; });
    c.sent.append({file, when});
    if (c.sent.size() > kSentKept)
        c.sent.remove(0, c.sent.size() - kSentKept);
    save(c);
}

bool Outbox::wasSent(const QString& file) const {
    for (const auto& s : load().sent) {
        if (s.first == file)
            return true;
    }
    return false;
}

}  // namespace lavena
