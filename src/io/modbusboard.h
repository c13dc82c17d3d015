#pragma once

// One industrial I/O board over Modbus (TCP, or RTU on a serial line): its coils written and its
// discrete inputs read in the event loop, with the connection kept up and what went wrong said in
// Russian for staff.

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>
#include <functional>
#include <utility>

#include "domain/barrier.h"

class QModbusClient;
class QModbusReply;
class QTimer;

namespace lavena {

class ModbusBoard : public QObject {
    Q_OBJECT
public:
    // How long a request waits for its answer; a board that says nothing in that time is silent.
    static constexpr int kAnswerTimeoutMs = 1000;
    // How soon a connection that failed or fell is tried again.
    static constexpr int kReconnectMs = 1000;

    // The board at a device; nothing is sent until start().
    explicit ModbusBoard(const ModbusDevice& device, QObject* parent = nullptr);
    ~ModbusBoard() override;

    const ModbusDevice& device() const { return device_; }
    // Connects, and connects again whenever the connection falls.
    void start();
    bool connected() const;

    // A coil that must never be left on: it is written off first at every connection, before any
    // other request of ours goes out.
    void keepOffAtConnection(int unit, int coil);

    // A coil written: done hears once, with an empty text when the board acknowledged it, else why
    // not. Without a connection it hears at once.
    using Done = std::function<void(const QString& error)>;
    void writeCoil(int unit, int coil, bool on, Done done);
    // Discrete inputs or coils read: values (count of them) with an empty text, or why not.
    using Read = std::function<void(const QVector<bool>& values, const QString& error)>;
    void readInputs(int unit, int first, int count, Read done);
    void readCoils(int unit, int first, int count, Read done);

    // Requests sent whose answer has not come, and how long the oldest has waited (ms; -1: none).
    int waiting() const { return int(sent_.size()); }
    qint64 oldestWaitMs() const;

signals:
    void connectedChanged(bool connected);

private:
    void connectNow();
    void onState(int state);
    void read(int table, int unit, int first, int count, Read done);
    // Follows a reply to its end; `what` names the item for a message ("реле 3").
    void follow(QModbusReply* reply, const QString& what, std::function<void(QModbusReply*, QString)> done);
    QString failureText(QModbusReply* reply, const QString& what) const;
    QString noConnectionText() const;

    ModbusDevice device_;
    QModbusClient* client_ = nullptr;
    QTimer* reconnect_;
    bool started_ = false;
    QSet<std::pair<int, int>> keptOff_;
    QHash<QModbusReply*, qint64> sent_;  // with the moment each was sent
    QElapsedTimer since_;
};

}  // namespace lavena
