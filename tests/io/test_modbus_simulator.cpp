// The tests' I/O board (support/modbusboard.h) against Qt's own Modbus clients, over TCP and over RTU
// through socat's pseudo-terminals: what the barrier and loop tests count on the board to do.

#include <QDateTime>
#include <QModbusDataUnit>
#include <QModbusReply>
#include <QModbusRtuSerialClient>
#include <QModbusTcpClient>
#include <QTest>
#include <memory>

#include "support/modbusboard.h"

using lavena::test::BoardSimulator;
using lavena::test::CoilWrite;
using Link = BoardSimulator::Link;

namespace {

// The client's timeout and the wait for a connection both use this; outcome() waits four times as
// long (20000 ms), so a request the client times out still finishes before outcome() gives up on
// it.
constexpr int kAnswerMs = 5000;  // any answer comes well within this
// Tests that expect no answer set this as the client's timeout, so each silent request ends with
// TimeoutError after half a second instead of five.
constexpr int kSilenceMs = 500;  // how long a request waits where no answer will come

// Units 1 and 2, each with coils 0 to 3 and inputs 0 to 3: unit 3, coil 4 and input 4 are the
// addresses the refusal rows reach for.
BoardSimulator::Setup twoUnits(bool rtu) {
    return {.link = rtu ? Link::Rtu : Link::Tcp, .units = {1, 2}, .coils = 4, .inputs = 4};
}

// A plain Qt client for the board, not yet connected: each request is sent once.
std::unique_ptr<QModbusClient> clientFor(const BoardSimulator& board, bool rtu) {
    // The serial settings are set one by one, so the RTU client frames at 9600 baud, 8 data bits,
    // no parity and 1 stop bit whatever Qt's defaults are.
    std::unique_ptr<QModbusClient> client;
    if (rtu) {
        client = std::make_unique<QModbusRtuSerialClient>();
        client->setConnectionParameter(QModbusDevice::SerialPortNameParameter, board.serialPort());
        client->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, 9600);
        client->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, 8);
        client->setConnectionParameter(QModbusDevice::SerialParityParameter,
                                       0);  // none; Qt's default is even
        client->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, 1);
    } else {
        client = std::make_unique<QModbusTcpClient>();
        client->setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
        client->setConnectionParameter(QModbusDevice::NetworkPortParameter, board.port());
    }
    client->setTimeout(kAnswerMs);
    // With no retries each request reaches the board at most once: a paused board that answers on
    // resume logs one write per request, and a silent board costs one timeout, not several.
    client->setNumberOfRetries(0);
    return client;
}

// Connects only from the unconnected state, so calling it again after a restart reconnects a TCP
// client that saw the connection close, while a client still connected just passes the wait; false
// if connectDevice() refuses at once or the state is not reached within kAnswerMs.
bool connected(QModbusClient& client) {
    if (client.state() == QModbusDevice::UnconnectedState && !client.connectDevice())
        return false;
    return QTest::qWaitFor([&] { return client.state() == QModbusDevice::ConnectedState; }, kAnswerMs);
}

// What became of one request.
struct Outcome {
    // UnknownError by default, so a reply that was never sent or never finished fails any check
    // for NoError.
    QModbusDevice::Error error = QModbusDevice::UnknownError;
    QModbusPdu::ExceptionCode exception{};
    QList<quint16> values;
    QString text;
};

// Waits for the reply to finish, then takes its error, exception code, values and error text; a
// null or unfinished reply gives an Outcome with only the text set.
Outcome outcome(QModbusReply* reply) {
    Outcome o;
    if (reply == nullptr) {
        o.text = QStringLiteral("the client did not send it");
        return o;
    }
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 4 * kAnswerMs)) {
        o.text = QStringLiteral("the client never finished it");
        return o;
    }
    o.error = reply->error();
    // From the reply's bytes: Qt's exceptionCode() reads a function code that Qt filled from a signed
    // byte, which the undefined-behaviour sanitizer stops at.
    const QByteArray data = reply->rawResult().data();
    // The first data byte of an exception answer is its exception code; with no data the code is
    // ExtendedException, so an empty reply never passes as IllegalDataAddress.
    o.exception =
        data.isEmpty() ? QModbusPdu::ExtendedException : QModbusPdu::ExceptionCode(quint8(data.at(0)));
    o.values = reply->result().values();
    o.text = reply->errorString();
    // Deleted through the event loop, after every value has been copied out of it.
    reply->deleteLater();
    return o;
}

// The first four coils or inputs of a unit. Qt's client fills a read of bits up to whole bytes, eight
// values here: the board sent the first four.
Outcome readFour(QModbusClient& client, QModbusDataUnit::RegisterType type, int unit) {
    // Four bits from address 0 of the given unit: the whole of what twoUnits() gives each unit.
    Outcome o = outcome(client.sendReadRequest(QModbusDataUnit(type, 0, 4), unit));
    // mid() keeps at most four and returns fewer without failing: eight values 0,1,0,0,0,0,0,0
    // become 0,1,0,0.
    o.values = o.values.mid(0, 4);
    return o;
}

// The number of values sets the count: coils(3, {1}) writes one coil and coils(0, {1, 0, 1})
// three, which the board logs as functions 5 and 15 in the test below.
QModbusDataUnit coils(int start, QList<quint16> values) {
    return QModbusDataUnit(QModbusDataUnit::Coils, start, values);
}

// Every test whose _data slot calls this runs twice, once over TCP and once over RTU.
void eachLink() {
    QTest::addColumn<bool>("rtu");
    QTest::newRow("tcp") << false;
    QTest::newRow("rtu") << true;
}

}  // namespace

// Each test builds its own board and client, so no coil, input or log entry carries from one row
// or test to the next.
class TestModbusSimulator : public QObject {
    Q_OBJECT

private slots:
    void coilWritesAreLoggedOnArrival_data() { eachLink(); }
    void coilWritesAreLoggedOnArrival() {
        QFETCH(bool, rtu);
        BoardSimulator board(twoUnits(rtu));
        QVERIFY2(board.isReady(), qPrintable(board.error()));
        const auto client = clientFor(board, rtu);
        QVERIFY2(connected(*client), qPrintable(client->errorString()));

        // Both clocks are read before the first request and after the second, so every log entry's
        // monotonic and wall times must fall inside these bounds.
        const double monoBefore = BoardSimulator::monotonicNow();
        const qint64 wallBefore = QDateTime::currentMSecsSinceEpoch();
        const Outcome single = outcome(client->sendWriteRequest(coils(3, {1}), 1));
        QVERIFY2(single.error == QModbusDevice::NoError, qPrintable(single.text));
        const Outcome several = outcome(client->sendWriteRequest(coils(0, {1, 0, 1}), 2));
        QVERIFY2(several.error == QModbusDevice::NoError, qPrintable(several.text));
        const double monoAfter = BoardSimulator::monotonicNow();
        const qint64 wallAfter = QDateTime::currentMSecsSinceEpoch();

        struct Expected {
            int unit, coil;
            bool value;
            int function;
        };
        // One entry per coil: the three-coil write to unit 2 gives three entries, each with
        // function 15, in address order after the single write to unit 1.
        const QList<Expected> expected{
            {1, 3, true, 5}, {2, 0, true, 15}, {2, 1, false, 15}, {2, 2, true, 15}};
        const QList<CoilWrite> writes = board.writes();
        QCOMPARE(writes.size(), expected.size());
        for (qsizetype i = 0; i < writes.size(); ++i) {
            QCOMPARE(writes[i].unit, expected[i].unit);
            QCOMPARE(writes[i].coil, expected[i].coil);
            QCOMPARE(writes[i].value, expected[i].value);
            QCOMPARE(writes[i].function, expected[i].function);
            QVERIFY(writes[i].mono >= monoBefore && writes[i].mono <= monoAfter);
            // The log keeps microseconds; a millisecond either way is its rounding.
            QVERIFY(writes[i].at.toMSecsSinceEpoch() >= wallBefore - 1 &&
                    writes[i].at.toMSecsSinceEpoch() <= wallAfter + 1);
        }
        QCOMPARE(writes[2].mono, writes[1].mono);  // one request, one arrival
        // The single write was answered before the second request went out, so its arrival is
        // strictly earlier.
        QVERIFY(writes[1].mono > writes[0].mono);
        // Of the four entries only {2, 2, true, 15} has unit 2 and coil 2, so one is expected.
        QCOMPARE(board.writes(2, 2).size(), 1);

        QCOMPARE(board.coil(1, 3), true);
        QCOMPARE(board.coil(2, 1), false);
        QCOMPARE(board.coil(2, 2), true);
        QCOMPARE(board.coil(1, 0), false);  // each unit has coils of its own
    }

    void inputsSetByTheTestAreRead_data() { eachLink(); }
    void inputsSetByTheTestAreRead() {
        QFETCH(bool, rtu);
        BoardSimulator board(twoUnits(rtu));
        QVERIFY2(board.isReady(), qPrintable(board.error()));
        const auto client = clientFor(board, rtu);
        QVERIFY2(connected(*client), qPrintable(client->errorString()));

        // Inputs are set through the board's control channel, not over Modbus; on false, error()
        // says why.
        QVERIFY2(board.setInput(2, 1, true), qPrintable(board.error()));
        QCOMPARE(board.input(2, 1), true);
        Outcome read = readFour(*client, QModbusDataUnit::DiscreteInputs, 2);
        QVERIFY2(read.error == QModbusDevice::NoError, qPrintable(read.text));
        // Input 1 of unit 2 is the second of the four values read.
        QCOMPARE(read.values, (QList<quint16>{0, 1, 0, 0}));
        read = readFour(*client, QModbusDataUnit::DiscreteInputs, 1);
        // Unit 1 reads all four inputs as off: setting an input on unit 2 leaves unit 1 unchanged.
        QCOMPARE(read.values, (QList<quint16>{0, 0, 0, 0}));

        QVERIFY2(board.setInput(2, 1, false), qPrintable(board.error()));
        read = readFour(*client, QModbusDataUnit::DiscreteInputs, 2);
        QCOMPARE(read.values, (QList<quint16>{0, 0, 0, 0}));

        // What the board does not have, the control channel refuses as well.
        QVERIFY(!board.setInput(2, 4, true));
        // Input 4 is one past the last of the four inputs.
        QVERIFY2(board.error().contains(QLatin1String("no such address")), qPrintable(board.error()));
        QVERIFY(!board.setInput(3, 0, true));
        // A unit the board does not serve has no coil at all: nullopt, not false.
        QCOMPARE(board.coil(3, 0), std::nullopt);
    }

    void requestsTheBoardRefuses_data() {
        QTest::addColumn<bool>("rtu");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QModbusDataUnit>("request");
        QTest::addColumn<bool>("write");
        QTest::addColumn<QModbusDevice::Error>("error");
        // Qt reports an exception answer from the board as ProtocolError; the code itself is
        // checked in the test.
        const auto beyond = QModbusDevice::ProtocolError;
        for (const bool rtu : {false, true}) {
            const char* link = rtu ? "rtu" : "tcp";
            // Two inputs from address 3 cover 3 and 4, and 4 does not exist.
            QTest::addRow("%s: input beyond the size", link)
                << rtu << 1 << QModbusDataUnit(QModbusDataUnit::DiscreteInputs, 3, 2) << false << beyond;
            QTest::addRow("%s: coil beyond the size", link) << rtu << 1 << coils(4, {1}) << true << beyond;
            // Coils 2, 3 and 4: the first two exist, so the whole write must still be refused.
            QTest::addRow("%s: coils across the end", link)
                << rtu << 2 << coils(2, {1, 1, 1}) << true << beyond;
            QTest::addRow("%s: a register", link)
                << rtu << 1 << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 1) << false << beyond;
            // Unit 3 gets no answer at all rather than an exception, so the client ends it with a
            // timeout.
            QTest::addRow("%s: a unit it is not", link)
                << rtu << 3 << coils(0, {1}) << true << QModbusDevice::TimeoutError;
        }
    }
    void requestsTheBoardRefuses() {
        QFETCH(bool, rtu);
        QFETCH(int, unit);
        QFETCH(QModbusDataUnit, request);
        QFETCH(bool, write);
        QFETCH(QModbusDevice::Error, error);
        BoardSimulator board(twoUnits(rtu));
        QVERIFY2(board.isReady(), qPrintable(board.error()));
        const auto client = clientFor(board, rtu);
        QVERIFY2(connected(*client), qPrintable(client->errorString()));
        // Shortened after connecting, so the unit-3 row times out in kSilenceMs while connecting
        // still had the long limit.
        client->setTimeout(kSilenceMs);

        const Outcome refused =
            outcome(write ? client->sendWriteRequest(request, unit) : client->sendReadRequest(request, unit));
        QVERIFY2(refused.error == error, qPrintable(refused.text));
        if (error == QModbusDevice::ProtocolError)
            QCOMPARE(refused.exception, QModbusPdu::IllegalDataAddress);
        // A refused write logs nothing, not even the coils of a run across the end that do exist.
        QVERIFY(board.writes().isEmpty());
        // A refusal leaves the board as it was: the next request is answered.
        const Outcome next = readFour(*client, QModbusDataUnit::Coils, 2);
        QVERIFY2(next.error == QModbusDevice::NoError, qPrintable(next.text));
        // Unit 2's coils are still all off after the refused writes.
        QCOMPARE(next.values, (QList<quint16>{0, 0, 0, 0}));
    }

    // Silent while paused; on resume it answers what came meanwhile, then whatever comes next.
    void pausedBoardCatchesUpOnResume_data() { eachLink(); }
    void pausedBoardCatchesUpOnResume() {
        QFETCH(bool, rtu);
        BoardSimulator board(twoUnits(rtu));
        QVERIFY2(board.isReady(), qPrintable(board.error()));
        const auto client = clientFor(board, rtu);
        QVERIFY2(connected(*client), qPrintable(client->errorString()));

        QVERIFY2(board.pause(), qPrintable(board.error()));
        // The write below is meant to go unanswered; the client gives up after kSilenceMs while
        // the request waits at the paused board.
        client->setTimeout(kSilenceMs);
        const Outcome unanswered = outcome(client->sendWriteRequest(coils(2, {1}), 1));
        QVERIFY2(unanswered.error == QModbusDevice::TimeoutError, qPrintable(unanswered.text));
        QVERIFY(board.writes().isEmpty());
        QVERIFY(!board.setInput(1, 0, true));  // the control channel is as silent: it says so at once

        // Read before resuming: the write that waited must be logged when the board resumes, not
        // when it first arrived.
        const double resumed = BoardSimulator::monotonicNow();
        QVERIFY2(board.resume(), qPrintable(board.error()));
        // Polled, since the board answers the waiting request on its own after resume(), with no
        // further request from the test.
        QTRY_COMPARE_WITH_TIMEOUT(board.writes().size(), 1, kAnswerMs);
        QVERIFY(board.writes().first().mono >= resumed);
        // The request the client gave up on still took effect once the board resumed.
        QCOMPARE(board.coil(1, 2), true);

        client->setTimeout(kAnswerMs);
        const Outcome answered = readFour(*client, QModbusDataUnit::Coils, 1);
        QVERIFY2(answered.error == QModbusDevice::NoError, qPrintable(answered.text));
        // Coil 2 of unit 1 reads on, set by the request the board answered late.
        QCOMPARE(answered.values, (QList<quint16>{0, 0, 1, 0}));
    }

    // Switched off and on again: the same port or terminal, coils off, the log kept.
    void restartedBoardKeepsItsPlace_data() { eachLink(); }
    void restartedBoardKeepsItsPlace() {
        QFETCH(bool, rtu);
        BoardSimulator board(twoUnits(rtu));
        QVERIFY2(board.isReady(), qPrintable(board.error()));
        const auto client = clientFor(board, rtu);
        QVERIFY2(connected(*client), qPrintable(client->errorString()));
        // Coil 1 is set and logged before the board goes down.
        QCOMPARE(outcome(client->sendWriteRequest(coils(1, {1}), 1)).error, QModbusDevice::NoError);
        // Kept so the restarted board can be compared with it: the same port over TCP, the same
        // terminal over RTU.
        const QString device = board.device();

        board.stop();
        client->setTimeout(kSilenceMs);
        // Only "not NoError": a stopped board can end the request with a timeout or a connection
        // error depending on the link.
        QVERIFY(outcome(client->sendWriteRequest(coils(1, {0}), 1)).error != QModbusDevice::NoError);
        QVERIFY(!board.setInput(1, 0, true));

        QVERIFY2(board.restart(), qPrintable(board.error()));
        QCOMPARE(board.device(), device);
        // A TCP client saw the connection close and connects again; the serial port stays open.
        QVERIFY2(connected(*client), qPrintable(client->errorString()));
        client->setTimeout(kAnswerMs);
        const Outcome read = readFour(*client, QModbusDataUnit::Coils, 1);
        QVERIFY2(read.error == QModbusDevice::NoError, qPrintable(read.text));
        // Coil 1 was on before the restart and reads off after it.
        QCOMPARE(read.values, (QList<quint16>{0, 0, 0, 0}));
        QCOMPARE(outcome(client->sendWriteRequest(coils(3, {1}), 1)).error, QModbusDevice::NoError);
        const QList<CoilWrite> writes = board.writes();
        // The log holds the write from before the stop and the one after; the write tried while
        // the board was stopped is not in it.
        QCOMPARE(writes.size(), 2);
        QCOMPARE(writes[0].coil, 1);
        QCOMPARE(writes[1].coil, 3);
    }
};

// A guiless main still runs an event loop, which QTest::qWaitFor and QTRY_COMPARE_WITH_TIMEOUT
// spin while the client talks to the board.
QTEST_GUILESS_MAIN(TestModbusSimulator)
#include "test_modbus_simulator.moc"
