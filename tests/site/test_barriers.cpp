// The barriers and their loops against a real Modbus server (pymodbus) standing in for the board:
// a car enters only with a ticket and leaves with a ticket of zero, a payment or a staff opening;
// every opening and passage is kept; a board that is silent, stopped or refuses leaves no coil on
// and no customer with a ticket before a closed barrier.

#include <QSignalSpy>
#include <QTest>

#include "gate/gate.h"
#include "site/barrierstate.h"
#include "site/site.h"
#include "support/fixture.h"
#include "support/modbusboard.h"
#include "support/rawsql.h"

using namespace lavena;
using lavena::test::BoardSimulator;
using lavena::test::CoilWrite;
using lavena::test::Installation;

namespace {

constexpr int kUnit = 1;
constexpr int kInCoil = 0, kOutCoil = 1;
constexpr int kInLoop = 0, kOutLoop = 1, kInEmergency = 2;
constexpr int kPulseMs = 300;

QStringList rows(const QString& dbPath, const QString& sql) {
    return lavena::test::RawConnection(dbPath).rows(sql);
}

// A program whose two gates' barriers hang on one board, each with its loop; the entry also has an
// emergency input.
struct Wash {
    explicit Wash(Installation& inst, BoardSimulator& board, const QString& inCoil = QString::number(kInCoil))
        : inst(inst), board(board) {
        auto s = inst.settings();
        for (const auto& [section, coil, loop] :
             {std::tuple{"barrier_in", inCoil, kInLoop},
              std::tuple{"barrier_out", QString::number(kOutCoil), kOutLoop}}) {
            const QString name = QString::fromLatin1(section);
            s.write_setting(name, QStringLiteral("device"), board.device());
            s.write_setting(name, QStringLiteral("unit"), QString::number(kUnit));
            s.write_setting(name, QStringLiteral("open_coil"), coil);
            s.write_setting(name, QStringLiteral("pulse_ms"), QString::number(kPulseMs));
            s.write_setting(name, QStringLiteral("loop_input"), QString::number(loop));
        }
        s.write_setting(QStringLiteral("barrier_in"), QStringLiteral("emergency_input"),
                        QString::number(kInEmergency));
        program = inst.start({});
    }

    Site& site() const { return program->site(); }
    BarrierReadiness readiness(bool exitGate) const { return site().barrierReadiness(exitGate); }
    // A car drives onto a gate's loop, and the gate sees it.
    void carArrives(bool exitGate) {
        QVERIFY(board.setInput(kUnit, exitGate ? kOutLoop : kInLoop, true));
        QTRY_COMPARE(readiness(exitGate), BarrierReadiness::Ready);
    }
    // The car leaves the loop, and its passage is kept.
    void carLeaves(bool exitGate) {
        const int before = passages().size();
        QVERIFY(board.setInput(kUnit, exitGate ? kOutLoop : kInLoop, false));
        QTRY_COMPARE(passages().size(), before + 1);
    }
    QStringList openings() const {
        return rows(inst.dbPath(),
                    QStringLiteral("select gate, cause, coalesce(visit_id, ''), coalesce(who, ''), "
                                   "coalesce(reason, ''), ok from tbarrier order by _id"));
    }
    QStringList passages() const {
        return rows(inst.dbPath(),
                    QStringLiteral("select p.gate, coalesce(b.cause, 'none') from tpassage p left join "
                                   "tbarrier b on b._id = p.barrier_id order by p._id"));
    }
    // The writes of a coil's pulses, each an "on" and the "off" after it; the "off" the board gets
    // at each connection is left out.
    QList<CoilWrite> pulseWrites(int coil) const {
        QList<CoilWrite> pulses;
        for (const CoilWrite& w : board.writes(kUnit, coil))
            if (w.value || (!pulses.isEmpty() && pulses.last().value))
                pulses << w;
        return pulses;
    }
    // The nth pulse of a coil once it ended: on, then off.
    QList<CoilWrite> pulseOf(int coil, int nth = 0) const {
        [&] { QTRY_VERIFY(pulseWrites(coil).size() >= 2 * (nth + 1)); }();
        return pulseWrites(coil).mid(2 * nth, 2);
    }
    // How many times the program switched a coil (or any) on.
    int onWrites(int coil = -1) const {
        int n = 0;
        for (const CoilWrite& w : board.writes())
            n += w.value && (coil < 0 || w.coil == coil);
        return n;
    }
    // No coil goes on without an opening kept with its cause: every "on" the board took has its row
    // (a failed one too, when the board took it but its answer was lost), and every opening kept as
    // done had its "on".
    void everyOpeningHasItsCause() const {
        const int kept =
            rows(inst.dbPath(), QStringLiteral("select count(*) from tbarrier where cause <> 'emergency'"))
                .value(0)
                .toInt();
        const int done =
            rows(inst.dbPath(),
                 QStringLiteral("select count(*) from tbarrier where cause <> 'emergency' and ok = 1"))
                .value(0)
                .toInt();
        QVERIFY2(onWrites() <= kept,
                 qPrintable(QStringLiteral("%1 \"on\", %2 openings").arg(onWrites()).arg(kept)));
        QVERIFY2(done <= onWrites(),
                 qPrintable(QStringLiteral("%1 \"on\", %2 done").arg(onWrites()).arg(done)));
    }
    QString visits() const {
        return rows(inst.dbPath(), QStringLiteral("select count(*) from tqueue")).value(0);
    }

    Installation& inst;
    BoardSimulator& board;
    std::unique_ptr<Program> program;
};

}  // namespace

class BarriersTest : public QObject {
    Q_OBJECT
private slots:
    void aCarEntersOnlyStandingAtTheBarrierWithATicket();
    void passagesUseTheNewestUnusedOpening();
    void theExitOpensForATicketOfZeroAndForAPayment();
    void staffOpenWithTheShiftsCashierAndAReason();
    void aSilentBoardTurnsTheCustomerAwayAndStoresNothing();
    void aBoardStoppedMidPulseHasItsCoilOffWhenItReturns();
    void aCoilTheBoardLacksIsNamedAndTheOpeningOfferedAgain();
    void theEmergencyInputIsKeptAsAnOpening();
    void theBoardOnASerialLine();
    void anOpeningRefusedBeforeTheBoardWasEverReachedSaysWhy();
    void newSettingsWhileTheBoardAnswersLeaveNoCoilOn();
};

void BarriersTest::aCarEntersOnlyStandingAtTheBarrierWithATicket() {
    BoardSimulator board;
    QVERIFY2(board.isReady(), qPrintable(board.error()));
    Installation inst;
    Wash wash(inst, board);
    Gate& gate = *wash.program->gate();
    // Nobody on the loop: the request is turned down, and no ticket can be had.
    QTRY_COMPARE(wash.readiness(false), BarrierReadiness::NoCar);
    QCOMPARE(gate.request(GateRequest::SelfService), RequestAnswer::NoCar);
    const Entry early = gate.enter(QStringLiteral("89161234567"), SelfServicePost);
    QVERIFY(!early.stored);
    QCOMPARE(early.barrier, BarrierReadiness::NoCar);
    QCOMPARE(wash.visits(), QStringLiteral("0"));
    QCOMPARE(wash.onWrites(), 0);

    wash.carArrives(false);
    QCOMPARE(gate.request(GateRequest::SelfService), RequestAnswer::Accepted);
    const Entry entry = gate.enter(QStringLiteral("89161234567"), SelfServicePost);
    QVERIFY(entry.stored);
    const QList<CoilWrite> pulse = wash.pulseOf(kInCoil);
    QVERIFY(pulse[0].value && !pulse[1].value);
    const double ms = (pulse[1].mono - pulse[0].mono) * 1000;
    QVERIFY2(std::abs(ms - kPulseMs) <= 50, qPrintable(QStringLiteral("the pulse lasted %1 ms").arg(ms)));
    QTRY_COMPARE(wash.openings(), QStringList{QStringLiteral("in|ticket|%1|||1").arg(entry.visit.id)});
    wash.carLeaves(false);
    QCOMPARE(wash.passages(), QStringList{"in|ticket"});
    // The exit coil was never switched on.
    QCOMPARE(wash.onWrites(kOutCoil), 0);
    wash.everyOpeningHasItsCause();
}

void BarriersTest::passagesUseTheNewestUnusedOpening() {
    BoardSimulator board;
    QVERIFY2(board.isReady(), qPrintable(board.error()));
    Installation inst;
    Wash wash(inst, board);
    Gate& gate = *wash.program->gate();
    // One ticket, then two cars over the loop: the second had no ticket of its own.
    wash.carArrives(false);
    QVERIFY(gate.enter(QStringLiteral("89160000001"), SelfServicePost).stored);
    QTRY_COMPARE(wash.openings().size(), 1);
    wash.carLeaves(false);
    wash.carArrives(false);
    wash.carLeaves(false);
    // A car over the exit's loop with no opening there at all.
    wash.carArrives(true);
    wash.carLeaves(true);
    QCOMPARE(wash.passages(), (QStringList{"in|ticket", "in|none", "out|none"}));
    // An opening older than the gate waits for its car is not used: the clock moves past it.
    wash.carArrives(false);
    QVERIFY(gate.enter(QStringLiteral("89160000002"), SelfServicePost).stored);
    QTRY_COMPARE(wash.openings().size(), 2);
    inst.clock.advance(121);
    wash.carLeaves(false);
    QCOMPARE(wash.passages().last(), QStringLiteral("in|none"));
    // The red line counts the cars without a ticket of today.
    const QStringList lines = wash.site().barrierLines();
    QVERIFY2(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Проезд без талона сегодня: 3")),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

void BarriersTest::theExitOpensForATicketOfZeroAndForAPayment() {
    BoardSimulator board;
    QVERIFY2(board.isReady(), qPrintable(board.error()));
    Installation inst;
    Wash wash(inst, board);
    Gate& gate = *wash.program->gate();
    Store other;
    other.open(inst.dbPath());
    const QDate today = inst.clock.today();
    // In two minutes ago: within the free minutes, a ticket of zero.
    const qint64 free =
        other.enterVisit(today, QTime(9, 58), QStringLiteral("89160000011"), SelfServicePost, 1);
    // In an hour ago: it pays.
    const qint64 paying =
        other.enterVisit(today, QTime(9, 0), QStringLiteral("89160000012"), SelfServicePost, 1);
    QCOMPARE(gate.leave(QStringLiteral("89160000011")).outcome, Departure::BarrierRefused);  // no car
    wash.carArrives(true);
    const Departure zero = gate.leave(QStringLiteral("89160000011"));
    QCOMPARE(zero.outcome, Departure::Settled);
    QCOMPARE(zero.fare.amount, Money());
    QTRY_COMPARE(wash.openings(), QStringList{QStringLiteral("out|free|%1|||1").arg(free)});
    wash.carLeaves(true);

    wash.carArrives(true);
    const Departure due = gate.leave(QStringLiteral("89160000012"));
    QCOMPARE(due.outcome, Departure::Settled);
    QVERIFY(due.fare.amount > Money());
    QTest::qWait(2 * kPulseMs);  // nothing may come of it until the payment
    QCOMPARE(wash.openings().size(), 1);
    QCOMPARE(wash.onWrites(kOutCoil), 1);
    CashDesk& desk = wash.site().cashDesk();
    desk.openShift(QStringLiteral("Петрова"), QStringLiteral("1000"));
    desk.pay(paying, PayMethod::Card);
    QTRY_COMPARE(wash.openings().last(), QStringLiteral("out|payment|%1|||1").arg(paying));
    QVERIFY(wash.pulseOf(kOutCoil, 1)[1].value == false);
    wash.carLeaves(true);
    QCOMPARE(wash.passages(), (QStringList{"out|free", "out|payment"}));
    wash.everyOpeningHasItsCause();
}

void BarriersTest::staffOpenWithTheShiftsCashierAndAReason() {
    BoardSimulator board;
    QVERIFY2(board.isReady(), qPrintable(board.error()));
    Installation inst;
    Wash wash(inst, board);
    Barriers& barriers = wash.site().barriers();
    QTRY_VERIFY(wash.readiness(true) != BarrierReadiness::NotAnswering);
    const auto refusal = [&](const QString& reason) {
        try {
            barriers.openByStaff(BarrierGate::Out, reason);
        } catch (const BarrierError& e) {
            return e.text();
        }
        return QString();
    };
    QCOMPARE(refusal(QStringLiteral("Машина сотрудника")),
             QStringLiteral("Смена не открыта: шлагбаум открывает кассир открытой смены."));
    wash.site().cashDesk().openShift(QStringLiteral("Петрова"), QStringLiteral("0"));
    QCOMPARE(refusal(QStringLiteral("  ")), QStringLiteral("Укажите причину открытия шлагбаума."));
    QCOMPARE(refusal(QStringLiteral("Спецтранспорт")), QString());
    QTRY_COMPARE(wash.openings(), QStringList{"out|staff||Петрова|Спецтранспорт|1"});
    QVERIFY(!wash.pulseOf(kOutCoil)[1].value);
    wash.everyOpeningHasItsCause();
}

void BarriersTest::aSilentBoardTurnsTheCustomerAwayAndStoresNothing() {
    BoardSimulator board;
    QVERIFY2(board.isReady(), qPrintable(board.error()));
    Installation inst;
    Wash wash(inst, board);
    Gate& gate = *wash.program->gate();
    wash.carArrives(false);
    QVERIFY(board.pause());
    // Within two seconds the gate knows, without waiting on the board at the customer's touch.
    QTRY_COMPARE_WITH_TIMEOUT(wash.readiness(false), BarrierReadiness::NotAnswering, 2000);
    QCOMPARE(gate.request(GateRequest::SelfService), RequestAnswer::BarrierAway);
    const Entry entry = gate.enter(QStringLiteral("89161234567"), SelfServicePost);
    QVERIFY(!entry.stored);
    QCOMPARE(entry.barrier, BarrierReadiness::NotAnswering);
    QCOMPARE(wash.visits(), QStringLiteral("0"));
    // The console's red line says which barrier.
    QVERIFY2(wash.site().barrierLines().join(QLatin1Char('\n')).contains(QStringLiteral("Шлагбаум въезда")),
             qPrintable(wash.site().barrierLines().join(QLatin1Char('\n'))));
    // The page's process learns it from the file beside lavena.ini.
    const auto entryAnswers = [&] {
        for (const BarrierBoardState& b : readBarrierState(inst.dir()))
            if (b.gate == BarrierGate::In)
                return std::optional<bool>(b.answering);
        return std::optional<bool>();
    };
    QTRY_COMPARE(entryAnswers(), std::optional<bool>(false));
    QVERIFY(board.resume());
    QTRY_COMPARE(wash.readiness(false), BarrierReadiness::Ready);
    QTRY_COMPARE(entryAnswers(), std::optional<bool>(true));
    QCOMPARE(wash.onWrites(), 0);
}

void BarriersTest::aBoardStoppedMidPulseHasItsCoilOffWhenItReturns() {
    BoardSimulator board;
    QVERIFY2(board.isReady(), qPrintable(board.error()));
    Installation inst;
    Wash wash(inst, board);
    wash.site().cashDesk().openShift(QStringLiteral("Петрова"), QStringLiteral("0"));
    QTRY_VERIFY(wash.readiness(true) != BarrierReadiness::NotAnswering);
    // Silent right after the "on": the "off" cannot go through until the board is back.
    wash.site().barriers().openByStaff(BarrierGate::Out, QStringLiteral("Проверка шлагбаума"));
    QTRY_COMPARE(wash.onWrites(kOutCoil), 1);
    QVERIFY(board.pause());
    QTest::qWait(kPulseMs + 1500);
    QVERIFY(board.writes(kUnit, kOutCoil).last().value);  // on, and nothing more yet
    QVERIFY(board.resume());
    QTRY_COMPARE(board.coil(kUnit, kOutCoil), std::optional<bool>(false));
    QTRY_VERIFY(!board.writes(kUnit, kOutCoil).last().value);

    // Switched off in the middle of a pulse and on again: the coil is written off first thing.
    QTRY_VERIFY(wash.readiness(true) != BarrierReadiness::NotAnswering);
    const int before = board.writes(kUnit, kOutCoil).size();
    wash.site().barriers().openByStaff(BarrierGate::Out, QStringLiteral("Проверка шлагбаума"));
    QTRY_COMPARE(wash.onWrites(kOutCoil), 2);
    board.stop();
    QVERIFY(board.restart());
    QTRY_VERIFY(board.writes(kUnit, kOutCoil).size() > before + 1 &&
                !board.writes(kUnit, kOutCoil).last().value);
    QTRY_COMPARE(board.coil(kUnit, kOutCoil), std::optional<bool>(false));
    QTRY_VERIFY(wash.readiness(true) != BarrierReadiness::NotAnswering);
    wash.everyOpeningHasItsCause();
}

void BarriersTest::aCoilTheBoardLacksIsNamedAndTheOpeningOfferedAgain() {
    BoardSimulator board;  // eight coils: 40 is none of them
    QVERIFY2(board.isReady(), qPrintable(board.error()));
    Installation inst;
    Wash wash(inst, board, QStringLiteral("40"));
    Gate& gate = *wash.program->gate();
    QSignalSpy notOpened(&wash.site(), &Site::barrierNotOpened);
    wash.carArrives(false);
    const Entry entry = gate.enter(QStringLiteral("89161234567"), SelfServicePost);
    QVERIFY(entry.stored);  // the ticket is the customer's: the failure is told, not hidden
    QTRY_COMPARE(notOpened.size(), 1);
    const auto failed = notOpened.at(0).at(0).value<BarrierOpening>();
    QVERIFY2(failed.error.contains(QStringLiteral("реле 40")) &&
                 failed.error.contains(QStringLiteral("исключение Modbus 2")),
             qPrintable(failed.error));
    QCOMPARE(wash.openings(), QStringList{QStringLiteral("in|ticket|%1|||0").arg(entry.visit.id)});
    const QVector<BarrierOpening> offered = wash.site().barriers().failedOpenings();
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered[0].visitId, std::optional<qint64>(entry.visit.id));
    QVERIFY2(wash.site()
                 .barrierLines()
                 .join(QLatin1Char('\n'))
                 .contains(QStringLiteral("Шлагбаум не открылся: 1")),
             qPrintable(wash.site().barrierLines().join(QLatin1Char('\n'))));
}

void BarriersTest::theEmergencyInputIsKeptAsAnOpening() {
    BoardSimulator board;
    QVERIFY2(board.isReady(), qPrintable(board.error()));
    Installation inst;
    Wash wash(inst, board);
    QTRY_VERIFY(wash.readiness(false) != BarrierReadiness::NotAnswering);
    QTest::qWait(3 * GateBarrier::kPollMs);  // the input is seen off first
    QVERIFY(board.setInput(kUnit, kInEmergency, true));
    QTRY_COMPARE(wash.openings(), QStringList{"in|emergency|||аварийный вход 2|1"});
    // Held on, it is one opening; no pulse of ours was sent for it.
    QTest::qWait(3 * GateBarrier::kPollMs);
    QCOMPARE(wash.openings().size(), 1);
    QCOMPARE(wash.onWrites(), 0);
}

void BarriersTest::theBoardOnASerialLine() {
    BoardSimulator board({BoardSimulator::Link::Rtu});
    QVERIFY2(board.isReady(), qPrintable(board.error()));
    Installation inst;
    Wash wash(inst, board);
    wash.carArrives(false);
    const Entry entry = wash.program->gate()->enter(QStringLiteral("89161234567"), SelfServicePost);
    QVERIFY(entry.stored);
    const QList<CoilWrite> pulse = wash.pulseOf(kInCoil);
    const double ms = (pulse[1].mono - pulse[0].mono) * 1000;
    QVERIFY2(std::abs(ms - kPulseMs) <= 50, qPrintable(QStringLiteral("the pulse lasted %1 ms").arg(ms)));
    QTRY_COMPARE(wash.openings(), QStringList{QStringLiteral("in|ticket|%1|||1").arg(entry.visit.id)});
}

void BarriersTest::anOpeningRefusedBeforeTheBoardWasEverReachedSaysWhy() {
    Installation inst;
    auto s = inst.settings();
    s.write_setting(QStringLiteral("barrier_out"), QStringLiteral("device"),
                    QStringLiteral("tcp:127.0.0.1:1"));
    s.write_setting(QStringLiteral("barrier_out"), QStringLiteral("open_coil"), QStringLiteral("0"));
    auto program = inst.start({});
    program->site().cashDesk().openShift(QStringLiteral("Петрова"), QStringLiteral("0"));
    program->site().barriers().openByStaff(BarrierGate::Out, QStringLiteral("Спецтранспорт"));
    const QStringList kept = rows(inst.dbPath(), QStringLiteral("select cause, ok, error from tbarrier"));
    QCOMPARE(kept.size(), 1);
    QVERIFY2(
        kept[0].startsWith(QStringLiteral("staff|0|")) && kept[0].contains(QStringLiteral("127.0.0.1:1")),
        qPrintable(kept[0]));
}

void BarriersTest::newSettingsWhileTheBoardAnswersLeaveNoCoilOn() {
    BoardSimulator board;
    QVERIFY2(board.isReady(), qPrintable(board.error()));
    Installation inst;
    Wash wash(inst, board);
    wash.site().cashDesk().openShift(QStringLiteral("Петрова"), QStringLiteral("0"));
    Barriers& barriers = wash.site().barriers();
    const BarrierSettings in = wash.site().settings().barrier(BarrierGate::In);
    BarrierSettings out = wash.site().settings().barrier(BarrierGate::Out);
    QVERIFY(in.present() && out.present());
    // The exit's settings change again and again, in the middle of its readings and its pulses, on
    // the board the entry keeps using: answers that come for a barrier replaced are dropped.
    for (int i = 0; i < 20; ++i) {
        QTRY_VERIFY(wash.readiness(true) != BarrierReadiness::NotAnswering);
        if (i % 4 == 0)
            barriers.openByStaff(BarrierGate::Out, QStringLiteral("Проверка шлагбаума"));
        QTest::qWait(GateBarrier::kPollMs / 2 + i);
        out.pulseMs = 300 + i;
        barriers.configure(in, out);
    }
    QTRY_VERIFY(wash.readiness(true) != BarrierReadiness::NotAnswering);
    QTRY_COMPARE(board.coil(kUnit, kOutCoil), std::optional<bool>(false));
    QTest::qWait(400);  // any pulse still going has ended
    QCOMPARE(board.coil(kUnit, kOutCoil), std::optional<bool>(false));
    wash.everyOpeningHasItsCause();
}

QTEST_MAIN(BarriersTest)
#include "test_barriers.moc"
