// The barrier's cost to a ticket and the cost of watching the loops, against a Modbus board that is
// not ours (pymodbus on 127.0.0.1).
//   bench_barrier [tickets=200] [watch seconds=60]
// 1. An entry ticket as the print button issues it (Gate::enter: the visit stored, its ticket made)
//    at a gate without a barrier; the same with the entry barrier, until the board acknowledged the
//    pulse's "on" and the opening is kept; and a bare write of the same coil on the same board with
//    Qt's own client. The barrier's tickets are issued while another client (the other gate) writes
//    a coil of the same board every 10 ms.
// 2. Both gates' loops read every 100 ms for `watch seconds`, cars going over them now and then: the
//    processor time this process took for it, as a share of one core.
// Every answer is checked: each ticket's visit and opening are kept, the board saw one "on" per
// ticket, the other gate's writes were answered, and each car over a loop was kept as a passage. A
// wrong answer exits 1.

#include <QApplication>
#include <QElapsedTimer>
#include <QModbusDataUnit>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QSignalSpy>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "answers.h"
#include "cputime.h"
#include "gate/gate.h"
#include "site/site.h"
#include "support/fixture.h"
#include "support/modbusboard.h"
#include "support/rawsql.h"
#include "timings.h"

using namespace lavena;
using lavena::bench::wrong;
using lavena::test::BoardSimulator;
using lavena::test::Installation;

namespace {

constexpr int kUnit = 1;
constexpr int kInCoil = 0, kOutCoil = 1, kOtherCoil = 5;
constexpr int kInLoop = 0, kOutLoop = 1;

// Runs the event loop until done() or the deadline; false on the deadline.
template <typename Done>
bool waitFor(Done done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void useBarriers(Installation& inst, const QString& device) {
    auto s = inst.settings();
    for (const auto& [section, coil, loop] :
         {std::tuple{"barrier_in", kInCoil, kInLoop}, std::tuple{"barrier_out", kOutCoil, kOutLoop}}) {
        const QString name = QString::fromLatin1(section);
        s.write_setting(name, QStringLiteral("device"), device);
        s.write_setting(name, QStringLiteral("open_coil"), QString::number(coil));
        s.write_setting(name, QStringLiteral("pulse_ms"), QStringLiteral("100"));
        s.write_setting(name, QStringLiteral("loop_input"), QString::number(loop));
    }
}

QString phoneOf(int i) {
    return QStringLiteral("8916%1").arg(i, 7, 10, QLatin1Char('0'));
}

int count(const Installation& inst, const QString& sql) {
    return lavena::test::RawConnection(inst.dbPath()).value(sql).toInt();
}

// Tickets at a gate without a barrier: how long the print button's work takes.
std::vector<double> ticketsWithoutBarrier(int tickets) {
    Installation inst;
    auto program = inst.start({});
    Gate& gate = *program->gate();
    std::vector<double> ms;
    for (int i = 0; i < tickets; ++i) {
        QElapsedTimer t;
        t.start();
        const Entry e = gate.enter(phoneOf(i), SelfServicePost);
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (!e.stored)
            wrong(QStringLiteral("ticket %1 without a barrier was not stored").arg(i));
        // The same pace as at the barrier, where each pulse ends before the next ticket: a machine
        // that idles between tickets answers the next one a little slower than one kept busy.
        waitFor([] { return false; }, 120);
    }
    bench::expectCount(QStringLiteral("visits without a barrier"),
                       count(inst, QStringLiteral("select count(*) from tqueue")), tickets);
    return ms;
}

// The other gate's PC: a client of its own writing a coil of the same board every 10 ms.
struct OtherGate {
    explicit OtherGate(const BoardSimulator& board) {
        client.setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
        client.setConnectionParameter(QModbusDevice::NetworkPortParameter, board.port());
        client.connectDevice();
        if (!waitFor([&] { return client.state() == QModbusDevice::ConnectedState; }))
            wrong(QStringLiteral("the other gate's client did not connect"));
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QModbusDataUnit u(QModbusDataUnit::Coils, kOtherCoil, 1);
            u.setValue(0, on = !on);
            if (QModbusReply* r = client.sendWriteRequest(u, kUnit)) {
                QObject::connect(r, &QModbusReply::finished, r, [this, r] {
                    (r->error() == QModbusDevice::NoError ? answered : failed)++;
                    r->deleteLater();
                });
            }
        });
        timer.start(10);
    }
    QModbusTcpClient client;
    QTimer timer;
    bool on = false;
    int answered = 0;
    int failed = 0;
};

// A bare write of the entry's coil on the board with Qt's own client, on and off.
std::vector<double> bareWrites(const BoardSimulator& board, int writes) {
    QModbusTcpClient client;
    client.setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
    client.setConnectionParameter(QModbusDevice::NetworkPortParameter, board.port());
    client.connectDevice();
    if (!waitFor([&] { return client.state() == QModbusDevice::ConnectedState; }))
        wrong(QStringLiteral("the bare client did not connect"));
    std::vector<double> ms;
    for (int i = 0; i < writes; ++i) {
        QModbusDataUnit u(QModbusDataUnit::Coils, kInCoil, 1);
        u.setValue(0, i % 2 == 0);
        QElapsedTimer t;
        t.start();
        QModbusReply* r = client.sendWriteRequest(u, kUnit);
        if (!r || !waitFor([r] { return r->isFinished(); }) || r->error() != QModbusDevice::NoError)
            wrong(QStringLiteral("a bare write was not answered"));
        ms.push_back(t.nsecsElapsed() / 1e6);
        r->deleteLater();
    }
    client.disconnectDevice();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int tickets = argc > 1 ? std::atoi(argv[1]) : 200;
    const int watchSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    if (tickets < 2 || watchSeconds < 1) {
        std::fprintf(stderr, "usage: bench_barrier [tickets >= 2] [watch seconds >= 1]\n");
        return 2;
    }
    BoardSimulator board;
    if (!board.isReady())
        wrong(QStringLiteral("the board did not start: ") + board.error());

    report("ticket, no barrier", ticketsWithoutBarrier(tickets));

    std::vector<double> withBarrier, toTheBoard, buttonWork;
    int otherAnswered = 0, otherFailed = 0;
    {
        Installation inst;
        useBarriers(inst, board.device());
        auto program = inst.start({});
        Site& site = program->site();
        Gate& gate = *program->gate();
        if (!board.setInput(kUnit, kInLoop, true))
            wrong(QStringLiteral("the loop was not set: ") + board.error());
        if (!waitFor([&] { return site.barrierReadiness(false) == BarrierReadiness::Ready; }))
            wrong(QStringLiteral("the entry barrier was not ready"));
        OtherGate other(board);
        QSignalSpy opened(&site.barriers(), &Barriers::opened);
        for (int i = 0; i < tickets; ++i) {
            const double before = BoardSimulator::monotonicNow();
            QElapsedTimer t;
            t.start();
            const Entry e = gate.enter(phoneOf(i), SelfServicePost);
            buttonWork.push_back(t.nsecsElapsed() / 1e6);
            if (!e.stored)
                wrong(QStringLiteral("ticket %1 at the barrier was not stored").arg(i));
            if (!waitFor([&] { return opened.size() == i + 1; }))
                wrong(QStringLiteral("ticket %1: the barrier did not open").arg(i));
            withBarrier.push_back(t.nsecsElapsed() / 1e6);
            const auto o = opened.last().at(0).value<BarrierOpening>();
            if (o.visitId != e.visit.id || o.cause != OpeningCause::Ticket || !o.ok)
                wrong(QStringLiteral("ticket %1: the opening kept is not the ticket's").arg(i));
            // The pulse ends before the next customer's ticket, as at a real gate.
            waitFor([&] { return board.writes(kUnit, kInCoil).size() >= 2 * (i + 1) + 1; }, 2000);
            // The board's own stamp of the "on" (the same monotonic clock): its answer leaves then.
            const QList<lavena::test::CoilWrite> writes = board.writes(kUnit, kInCoil);
            if (writes.size() < 2 || !writes[writes.size() - 2].value)
                wrong(QStringLiteral("ticket %1: the board saw no pulse").arg(i));
            toTheBoard.push_back((writes[writes.size() - 2].mono - before) * 1000);
        }
        otherAnswered = other.answered;
        otherFailed = other.failed;
        bench::expectCount(
            QStringLiteral("openings kept"),
            count(inst, QStringLiteral("select count(*) from tbarrier where cause = 'ticket' and ok = 1")),
            tickets);
    }
    int ons = 0;
    for (const auto& w : board.writes(kUnit, kInCoil))
        ons += w.value;
    bench::expectCount(QStringLiteral("\"on\" writes the board saw"), ons, tickets);
    if (otherFailed > 0 || otherAnswered == 0)
        wrong(QStringLiteral("the other gate's writes: %1 answered, %2 failed")
                  .arg(otherAnswered)
                  .arg(otherFailed));
    report("ticket with the barrier: the print button's work alone", buttonWork);
    report("ticket with the barrier: to the board's \"on\" (its answer leaves then)", toTheBoard);
    report("ticket with the barrier: to the opening kept (the answer read, the row committed)", withBarrier);
    std::printf("  (the other gate's writes meanwhile: %d, all answered)\n", otherAnswered);
    report("bare coil write, Qt's client", bareWrites(board, tickets));

    // Watching both loops.
    if (!board.setInput(kUnit, kInLoop, false))
        wrong(QStringLiteral("the loop was not cleared: ") + board.error());
    {
        Installation inst;
        useBarriers(inst, board.device());
        auto program = inst.start({});
        Site& site = program->site();
        if (!waitFor([&] {
                return site.barrierReadiness(false) != BarrierReadiness::NotAnswering &&
                       site.barrierReadiness(true) != BarrierReadiness::NotAnswering;
            }))
            wrong(QStringLiteral("the barriers did not answer"));
        QSignalSpy passed(&site.barriers(), &Barriers::passed);
        int cars = 0;
        // A car over one loop or the other every 2.5 s, a second on it.
        QTimer steps;
        int step = 0;
        QObject::connect(&steps, &QTimer::timeout, [&] {
            const int loop = (step / 5) % 2 == 0 ? kInLoop : kOutLoop;
            if (step % 5 == 0)
                board.setInput(kUnit, loop, true);
            else if (step % 5 == 2 && board.setInput(kUnit, loop, false))
                ++cars;
            ++step;
        });
        const double cpu0 = bench::usageSeconds(RUSAGE_SELF);
        QElapsedTimer wall;
        wall.start();
        steps.start(500);
        // The program's own event loop, asleep between its timers, as at the gate.
        QEventLoop watching;
        QTimer::singleShot(watchSeconds * 1000, &watching, &QEventLoop::quit);
        watching.exec();
        steps.stop();
        const double cpu = bench::usageSeconds(RUSAGE_SELF) - cpu0;
        const double seconds = wall.elapsed() / 1000.0;
        waitFor([&] { return passed.size() >= cars; }, 2000);
        bench::expectCount(QStringLiteral("cars over the loops kept"), passed.size(), cars);
        bench::expectCount(QStringLiteral("passages in the table"),
                           count(inst, QStringLiteral("select count(*) from tpassage")), cars);
        std::printf(
            "watching two loops every 100 ms for %.0f s (%d cars): %.3f s of processor, %.2f %% of a core\n",
            seconds, cars, cpu, 100.0 * cpu / seconds);
    }
    return 0;
}
