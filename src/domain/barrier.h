#pragma once

// Barriers and vehicle loops: the records of tbarrier and tpassage, the settings of one gate's
// barrier as lavena.ini gives them, and the rules of the day's counts.

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace lavena {

// Which gate a barrier stands at; stored as "in" and "out".
enum class BarrierGate { In, Out };
QString barrierGateName(BarrierGate gate);
std::optional<BarrierGate> barrierGateNamed(const QString& name);
// "въезд", "выезд".
QString barrierGateText(BarrierGate gate);

// Why a barrier was opened; stored as "ticket", "payment", "free", "staff", "emergency".
enum class OpeningCause { Ticket, Payment, Free, Staff, Emergency };
QString openingCauseName(OpeningCause cause);
std::optional<OpeningCause> openingCauseNamed(const QString& name);
// "талон", "оплата", "бесплатный выезд", "сотрудник", "аварийное открытие".
QString openingCauseText(OpeningCause cause);

// One row of tbarrier: an opening of a barrier, with its cause, written once its pulse was sent
// (ok) or could not be (the error in words). Never updated: an opening repeated is a row of its own.
struct BarrierOpening {
    qint64 id = 0;
    BarrierGate gate = BarrierGate::In;
    QDateTime openedAt;
    OpeningCause cause = OpeningCause::Ticket;
    std::optional<qint64> visitId;  // the ticket's visit (ticket, payment, free)
    QString who;                    // staff: the open shift's cashier
    QString reason;                 // staff: why
    bool ok = true;
    QString error;  // why the board did not take the pulse
};

// One row of tpassage: a car that went over a gate's loop. Without an opening it is a car without a
// ticket (or a second car on one opening).
struct Passage {
    qint64 id = 0;
    BarrierGate gate = BarrierGate::In;
    QDateTime passedAt;
    std::optional<qint64> barrierId;
    bool withoutTicket() const { return !barrierId.has_value(); }
};

// The counts of one day (or of a period) at both barriers.
struct BarrierCounts {
    // Openings that took their pulse, by cause, both gates together.
    QMap<OpeningCause, int> openings;
    int failedOpenings = 0;
    int passages = 0;
    int withoutTicket = 0;
    int total() const;
    bool isEmpty() const { return total() == 0 && failedOpenings == 0 && passages == 0; }
    BarrierCounts& operator+=(const BarrierCounts& other);
};

// The counts of rows, by the local day of each row.
QMap<QDate, BarrierCounts> barrierCountsByDay(const QVector<BarrierOpening>& openings,
                                              const QVector<Passage>& passages);

// Where a barrier's board is reached: "tcp:HOST:PORT" or "rtu:/dev/ttyUSB0:9600:8N1".
struct ModbusDevice {
    enum Kind { Tcp, Rtu };
    Kind kind = Tcp;
    QString host;  // tcp
    int port = 502;
    QString serialPort;  // rtu
    int baud = 9600;
    int dataBits = 8;
    QChar parity = QLatin1Char('N');  // N, E or O
    int stopBits = 1;
    QString text;  // as written

    // The device a text names; none with *why in Russian for one that is not understood.
    static std::optional<ModbusDevice> parse(const QString& text, QString* why);
};

// One gate's barrier as the settings give it. Without a device the gate has no barrier.
struct BarrierSettings {
    static constexpr int kDefaultPulseMs = 500;
    static constexpr int kShortestPulseMs = 100;
    static constexpr int kLongestPulseMs = 5000;
    static constexpr int kDefaultPassageSeconds = 120;

    std::optional<ModbusDevice> device;
    int unit = 1;  // 1–247
    int openCoil = 0;
    int pulseMs = kDefaultPulseMs;
    std::optional<int> loopInput;
    std::optional<int> emergencyInput;
    int passageSeconds = kDefaultPassageSeconds;

    bool present() const { return device.has_value(); }
};

// The values of one section as written ("device", "unit", "open_coil", "pulse_ms", "loop_input",
// "emergency_input", "passage_seconds").
struct BarrierSettingsText {
    QString device;
    QString unit;
    QString openCoil;
    QString pulseMs;
    QString loopInput;
    QString emergencyInput;
    QString passageSeconds;
};

// The barrier a section describes. A value that cannot be used leaves the gate without a barrier:
// *problems names each (in Russian, with the section's name) and the result has no device.
BarrierSettings barrierSettingsOf(const QString& section, const BarrierSettingsText& text,
                                  QStringList* problems);

}  // namespace lavena
