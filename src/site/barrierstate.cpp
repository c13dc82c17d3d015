// The barriers' state file: written by the gate's process whenever a board's state changes, read by
// the page's.

#include "site/barrierstate.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

#include "domain/cashdesk.h"
#include "io/log.h"
#include "io/wholefile.h"

namespace lavena {

namespace {

// A file this long is no state of two gates: it is not read.
constexpr qint64 kLongestFile = 64 * 1024;

}  // namespace

QString barrierStatePath(const QString& folder) {
    return QDir(folder).absoluteFilePath(QStringLiteral("barrier-state.json"));
}

// Each state becomes an object with the keys gate, answering, trouble and at, all under a
// "barriers" array; readBarrierState looks for exactly these names, so a key renamed here must be
// renamed there too.
void writeBarrierState(const QString& folder, const QVector<BarrierBoardState>& states) {
    QJsonArray gates;
    for (const BarrierBoardState& s : states) {
        gates.append(QJsonObject{{QStringLiteral("gate"), barrierGateName(s.gate)},
                                 {QStringLiteral("answering"), s.answering},
                                 {QStringLiteral("trouble"), s.trouble},
                                 {QStringLiteral("at"), isoMoment(s.at)}});
    }
    try {
        WholeFile::write(barrierStatePath(folder),
                         QJsonDocument(QJsonObject{{QStringLiteral("barriers"), gates}}).toJson(),
                         WholeFile::GroupReads);
    } catch (const std::exception& e) {
        Log::line(QStringLiteral("barrier state not written: ") + QString::fromUtf8(e.what()));
    }
}

QVector<BarrierBoardState> readBarrierState(const QString& folder) {
    QFile file(barrierStatePath(folder));
    // A file that is missing, cannot be opened or is over 64 KiB gives an empty list, the same
    // answer as a file that names no gate.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLongestFile)
        return {};
    // Text that is not valid JSON gives a null document, whose object is empty, so the loop runs
    // zero times and an empty list comes back.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    QVector<BarrierBoardState> states;
    for (const QJsonValue& value : document.object().value(QStringLiteral("barriers")).toArray()) {
        const QJsonObject o = value.toObject();
        const std::optional<BarrierGate> gate = barrierGateNamed(o.value(QStringLiteral("gate")).toString());
        if (!gate)
            continue;
        // A missing "answering" reads as false and a missing "trouble" as empty, through the
        // defaults of QJsonValue.
        states.append({*gate, o.value(QStringLiteral("answering")).toBool(),
                       o.value(QStringLiteral("trouble")).toString(),
                       momentFromIso(o.value(QStringLiteral("at")).toString())});
    }
    return states;
}

bool barrierStateCurrent(const BarrierBoardState& state, const QDateTime& now) {
    // The absolute difference also covers a moment ahead of now. For example, at 12:00:00 with now
    // 12:01:00 the gap is 60 s, so the state is current; at 12:01:01 it is 61 s, so it is not. A
    // missing or unreadable moment is never current.
    return state.at.isValid() && std::llabs(state.at.secsTo(now)) <= kBarrierStateSeconds;
}

}  // namespace lavena
