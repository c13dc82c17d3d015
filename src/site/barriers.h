#pragma once

// The wash's barriers and vehicle loops: each gate's barrier opens only through the program, with a
// cause kept for every opening, and its loop counts the cars that pass, so that a car without a
// ticket is seen.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

#include "domain/barrier.h"
#include "gate/desk.h"

class QTimer;

namespace lavena {

class Clock;
class ModbusBoard;
class Store;

// A staff opening refused (no shift open, no reason, no barrier), in words for staff.
class BarrierError : public std::runtime_error {
public:
    explicit BarrierError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// One gate's barrier on its board: pulses on its "open" coil, one after another, each kept with its
// cause; its loop and its emergency input read every 100 ms.
class GateBarrier : public QObject {
    Q_OBJECT
public:
    // How often the inputs are read; without inputs the open coil is read as a sign of life.
    static constexpr int kPollMs = 100;
    static constexpr int kHeartbeatMs = 250;
    // A board whose oldest request has waited this long is taken as silent.
    static constexpr int kSilentAfterMs = 800;
    // How soon an "off" that failed is sent again.
    static constexpr int kOffRetryMs = 250;

    GateBarrier(BarrierGate gate, const BarrierSettings& settings, ModbusBoard& board, Store& store,
                const Clock& clock, QObject* parent = nullptr);

    ~GateBarrier() override;

    BarrierGate gate() const { return gate_; }
    const BarrierSettings& settings() const { return settings_; }
    ModbusBoard& board() const { return board_; }

    // Starts reading the inputs.
    void start();
    // The board answered its last reading, and no request of ours has waited too long since.
    bool answering() const;
    // With a loop: whether a car stands on it now; none without a loop or before its first reading.
    std::optional<bool> carStanding() const;
    // Whether a customer's request can be taken now.
    BarrierReadiness readiness() const;
    // Why the board does not answer, for staff; empty while it answers.
    QString trouble() const;

    // Opens the barrier: its pulse goes out after any pulse before it. The opening is kept once the
    // board took the pulse's "on" (ok) or did not (failed, with why). A board that does not answer
    // fails it at once. `opening` carries the cause, visit, who and reason; the time is now.
    void open(const BarrierOpening& opening);

signals:
    void opened(const BarrierOpening& opening);
    void openingFailed(const BarrierOpening& opening);
    void passed(const Passage& passage);
    void emergencyOpened(const BarrierOpening& opening);
    void answeringChanged(bool answering);
    // A row that could not be kept yet (the database away): it is kept as soon as it can be.
    void problem(const QString& text);

private:
    // The board's answers may come after this barrier was replaced by new settings (the board
    // stays, for the other gate or the new settings): they are dropped then.
    QPointer<GateBarrier> alive() { return this; }
    void poll();
    void inputsRead(const QVector<bool>& values, int first, const QString& error);
    void nextPulse();
    void onAnswered(BarrierOpening opening, quint64 pulse, const QString& error);
    void sendOff();
    // Keeps rows that could not be written yet; true when none is left.
    bool keepPending();
    void keep(const BarrierOpening& opening);
    void notePassage(const QDateTime& at);
    void setAnswering(bool answering, const QString& why);

    BarrierGate gate_;
    BarrierSettings settings_;
    ModbusBoard& board_;
    Store& store_;
    const Clock& clock_;
    QTimer* poll_;
    QTimer* pulse_;
    QTimer* offRetry_;
    QList<BarrierOpening> queue_;
    bool pulsing_ = false;  // an "on" went out; its "off" is owed
    bool offSent_ = false;  // the pulse's "off" went out (and is sent again until answered)
    quint64 pulses_ = 0;    // pulses begun, to tell a late answer from the pulse of now
    bool reading_ = false;  // a reading of the inputs is out
    bool lastReadOk_ = false;
    bool answering_ = false;
    QString trouble_;
    std::optional<bool> loop_;
    std::optional<bool> emergency_;
    // Rows not kept yet because the database did not take them.
    QList<BarrierOpening> unkeptOpenings_;
    QList<QDateTime> unkeptPassages_;
};

// Both gates' barriers as the settings describe them, on as few boards as they name. The gate, the
// cash desk and the console open them through here; the console and the page read their state.
class Barriers : public QObject {
    Q_OBJECT
public:
    Barriers(Store& store, const Clock& clock, QObject* parent = nullptr);
    ~Barriers() override;

    // The barriers the settings describe, started; one whose settings did not change keeps running.
    void configure(const BarrierSettings& in, const BarrierSettings& out);
    // The gate's barrier; none when that gate has none.
    GateBarrier* barrier(BarrierGate gate) const;
    bool any() const { return in_ || out_; }

    // Whether a customer's request at this gate can be taken now; Ready without a barrier.
    BarrierReadiness readiness(BarrierGate gate) const;
    // The barriers that do not answer, each in a line for the console's red line.
    QStringList troubles() const;

    // Opens a gate's barrier for a ticket, a payment or a ticket of zero; nothing without a barrier.
    void openFor(BarrierGate gate, OpeningCause cause, qint64 visitId);
    // Staff open a barrier from the console: the open shift's cashier is who, and a reason is
    // needed. Throws BarrierError.
    void openByStaff(BarrierGate gate, const QString& reason);
    // A failed opening tried again, as a row of its own with the same cause, visit, who and reason.
    void repeat(const BarrierOpening& failed);
    // Openings of today and yesterday that failed and were not made good since; throws DbError.
    QVector<BarrierOpening> failedOpenings() const;

    // The settings typed on the console tried on their board: its inputs read and said in Russian.
    // done hears once, within a few seconds.
    void check(const BarrierSettings& settings, std::function<void(const QString& report)> done);

signals:
    void opened(const BarrierOpening& opening);
    void openingFailed(const BarrierOpening& opening);
    void passed(const Passage& passage);
    void emergencyOpened(const BarrierOpening& opening);
    // Something the console shows anew: a barrier answering or not, a row kept or failed.
    void changed();
    void problem(const QString& text);

private:
    GateBarrier* make(BarrierGate gate, const BarrierSettings& settings);
    ModbusBoard* boardFor(const ModbusDevice& device);
    void dropUnusedBoards();

    Store& store_;
    const Clock& clock_;
    GateBarrier* in_ = nullptr;
    GateBarrier* out_ = nullptr;
    QHash<QString, ModbusBoard*> boards_;  // by device text
};

}  // namespace lavena
