// The Modbus board's client: Qt SerialBus's TCP or RTU client in the event loop, reconnected when it
// falls, with the coils that must not stay on written off first at each connection.

#include "io/modbusboard.h"

#include <QModbusDataUnit>
#include <QModbusReply>
#include <QModbusResponse>
#include <QModbusRtuSerialClient>
#include <QModbusTcpClient>
#include <QSerialPort>
#include <QTimer>

namespace lavena {

namespace {

// 'E' gives even parity and 'O' odd; any other character, lower-case letters included, gives none.
QSerialPort::Parity parityOf(QChar p) {
    if (p == QLatin1Char('E'))
        return QSerialPort::EvenParity;
    if (p == QLatin1Char('O'))
        return QSerialPort::OddParity;
    return QSerialPort::NoParity;
}

// The exception code of a refusal, read from its bytes: Qt's own exceptionCode() reads the reply's
// function code as an enum that Qt filled from a signed byte, which the undefined-behaviour sanitizer
// rightly stops at.
QModbusPdu::ExceptionCode exceptionOf(const QModbusResponse& response) {
    const QByteArray data = response.data();
    // A reply with no data bytes is reported as ExtendedException rather than read past its end.
    return data.isEmpty() ? QModbusPdu::ExtendedException : QModbusPdu::ExceptionCode(quint8(data.at(0)));
}

QString exceptionText(QModbusPdu::ExceptionCode code) {
    switch (code) {
        case QModbusPdu::IllegalFunction:
            return QStringLiteral("плата не знает такой команды");
        case QModbusPdu::IllegalDataAddress:
            return QStringLiteral("на плате нет такого адреса");
        case QModbusPdu::IllegalDataValue:
            return QStringLiteral("плата не принимает такое значение");
        case QModbusPdu::ServerDeviceFailure:
            return QStringLiteral("отказ платы");
        case QModbusPdu::ServerDeviceBusy:
            return QStringLiteral("плата занята");
        case QModbusPdu::GatewayPathUnavailable:
        case QModbusPdu::GatewayTargetDeviceFailedToRespond:
            return QStringLiteral("шлюз не достучался до платы");
        default:
            // Codes without a text of their own, ExtendedException among them, read as a plain
            // refusal.
            return QStringLiteral("отказ");
    }
}

}  // namespace

ModbusBoard::ModbusBoard(const ModbusDevice& device, QObject* parent)
    : QObject(parent), device_(device), reconnect_(new QTimer(this)) {
    // Every stamp in sent_ counts milliseconds from this start.
    since_.start();
    if (device_.kind == ModbusDevice::Tcp) {
        client_ = new QModbusTcpClient(this);
        client_->setConnectionParameter(QModbusDevice::NetworkAddressParameter, device_.host);
        client_->setConnectionParameter(QModbusDevice::NetworkPortParameter, device_.port);
    } else {
        auto* rtu = new QModbusRtuSerialClient(this);
        client_ = rtu;
        client_->setConnectionParameter(QModbusDevice::SerialPortNameParameter, device_.serialPort);
        client_->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, device_.baud);
        client_->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, device_.dataBits);
        client_->setConnectionParameter(QModbusDevice::SerialParityParameter, parityOf(device_.parity));
        client_->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, device_.stopBits);
    }
    // One try: a request that waits longer is answered as failed, and the caller decides what next.
    client_->setTimeout(kAnswerTimeoutMs);
    // With no retries, one silence of kAnswerTimeoutMs ends the request with TimeoutError.
    client_->setNumberOfRetries(0);
    connect(client_, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State s) { onState(int(s)); });
    // Single-shot: each failed connect or drop arms one later try, never a steady loop.
    reconnect_->setSingleShot(true);
    reconnect_->setInterval(kReconnectMs);
    connect(reconnect_, &QTimer::timeout, this, &ModbusBoard::connectNow);
}

ModbusBoard::~ModbusBoard() {
    // Replies still out are the client's children; their handlers must not run into a board gone.
    for (auto it = sent_.cbegin(); it != sent_.cend(); ++it)
        it.key()->disconnect(this);
    // The client's stateChanged link goes too, so no onState call reaches a board being destroyed.
    if (client_)
        client_->disconnect(this);
}

void ModbusBoard::start() {
    // Set before connecting, so that from now on a drop rearms the timer; before start(), a fall
    // reconnects nothing.
    started_ = true;
    connectNow();
}

bool ModbusBoard::connected() const {
    return client_->state() == QModbusDevice::ConnectedState;
}

void ModbusBoard::keepOffAtConnection(int unit, int coil) {
    keptOff_.insert({unit, coil});
}

void ModbusBoard::connectNow() {
    // A client already connecting or connected is left alone, so a timer firing during a connect
    // starts nothing.
    if (client_->state() != QModbusDevice::UnconnectedState)
        return;
    // A connect refused at once is tried again after kReconnectMs.
    if (!client_->connectDevice())
        reconnect_->start();
}

void ModbusBoard::onState(int state) {
    // On each connection, every coil registered by keepOffAtConnection is written off before
    // connectedChanged is emitted; these writes pass no callback, so their failures are dropped.
    if (state == QModbusDevice::ConnectedState) {
        // Whatever a pulse cut short by the fall left on goes off before anything else is sent.
        for (const auto& [unit, coil] : std::as_const(keptOff_))
            writeCoil(unit, coil, false, {});
        emit connectedChanged(true);
    } else if (state == QModbusDevice::UnconnectedState) {
        emit connectedChanged(false);
        if (started_)
            reconnect_->start();
    }
}

QString ModbusBoard::noConnectionText() const {
    return QStringLiteral("нет связи с платой %1").arg(device_.text);
}

qint64 ModbusBoard::oldestWaitMs() const {
    if (sent_.isEmpty())
        return -1;
    // Starting at now, the minimum is the earliest stamp: stamps of 1000 and 1500 with now at 2300
    // give 1300.
    qint64 oldest = since_.elapsed();
    for (qint64 at : sent_)
        oldest = std::min(oldest, at);
    return since_.elapsed() - oldest;
}

QString ModbusBoard::failureText(QModbusReply* reply, const QString& what) const {
    switch (reply->error()) {
        // The empty text is what the callbacks read as success.
        case QModbusDevice::NoError:
            return {};
        case QModbusDevice::TimeoutError:
            return QStringLiteral("плата %1 не отвечает").arg(device_.text);
        case QModbusDevice::ProtocolError: {
            // Read from the raw result, since the exception code is the first byte of its data.
            const auto code = exceptionOf(reply->rawResult());
            return QStringLiteral("%1: %2 (исключение Modbus %3, адрес %4, плата %5)")
                .arg(what, exceptionText(code))
                .arg(int(code))
                .arg(reply->serverAddress())
                .arg(device_.text);
        }
        case QModbusDevice::ConnectionError:
            return noConnectionText();
        default:
            return QStringLiteral("%1: ошибка связи с платой %2: %3")
                .arg(what, device_.text, reply->errorString());
    }
}

// Each request ends in exactly one call of done: at once for a missing reply or one already
// finished, otherwise when the reply's finished signal comes. done may therefore run before the
// request call returns.
void ModbusBoard::follow(QModbusReply* reply, const QString& what,
                         std::function<void(QModbusReply*, QString)> done) {
    if (!reply) {
        // A missing reply while connected means the client refused the request; otherwise the
        // board is simply not connected.
        done(nullptr, connected() ? QStringLiteral("%1: плата %2 не приняла запрос: %3")
                                        .arg(what, device_.text, client_->errorString())
                                  : noConnectionText());
        return;
    }
    if (reply->isFinished()) {
        done(reply, failureText(reply, what));
        reply->deleteLater();
        return;
    }
    // Only replies still out are recorded, and these are all that oldestWaitMs and the destructor
    // look at.
    sent_.insert(reply, since_.elapsed());
    connect(reply, &QModbusReply::finished, this, [this, reply, what, done = std::move(done)] {
        // Removed before done runs, so nothing done starts sees this reply as waiting; deleteLater
        // defers deletion, so the reply is still readable inside done.
        sent_.remove(reply);
        reply->deleteLater();
        done(reply, failureText(reply, what));
    });
}

void ModbusBoard::writeCoil(int unit, int coil, bool on, Done done) {
    QModbusDataUnit unitData(QModbusDataUnit::Coils, coil, 1);
    unitData.setValue(0, on ? 1 : 0);
    // Without a connection no request is built, and follow reports noConnectionText.
    QModbusReply* reply = connected() ? client_->sendWriteRequest(unitData, unit) : nullptr;
    follow(reply, QStringLiteral("реле %1").arg(coil),
           [done = std::move(done)](QModbusReply*, const QString& error) {
               // done may be empty, as for the writes made at each connection.
               if (done)
                   done(error);
           });
}

void ModbusBoard::readInputs(int unit, int first, int count, Read done) {
    read(QModbusDataUnit::DiscreteInputs, unit, first, count, std::move(done));
}

void ModbusBoard::readCoils(int unit, int first, int count, Read done) {
    read(QModbusDataUnit::Coils, unit, first, count, std::move(done));
}

void ModbusBoard::read(int table, int unit, int first, int count, Read done) {
    // The table number is cast back to Qt's register type, and count is cut to 16 bits.
    const QModbusDataUnit request(QModbusDataUnit::RegisterType(table), first, quint16(count));
    QModbusReply* reply = connected() ? client_->sendReadRequest(request, unit) : nullptr;
    // Names only the first address, as "реле 3" or "вход 3", for the error texts.
    const QString what = table == QModbusDataUnit::Coils ? QStringLiteral("реле %1").arg(first)
                                                         : QStringLiteral("вход %1").arg(first);
    follow(reply, what, [count, done = std::move(done)](QModbusReply* r, const QString& error) {
        QVector<bool> values;
        if (error.isEmpty() && r) {
            const QModbusDataUnit result = r->result();
            // Values stay empty on any error and hold at most count entries, even if the reply
            // carries more.
            for (int i = 0; i < count && i < int(result.valueCount()); ++i)
                values << (result.value(i) != 0);
        }
        done(values, error);
    });
}

}  // namespace lavena
