// The barriers' work: pulses queued and kept with their causes, the loops' passages matched to the
// openings, the emergency input, and the boards shared by the gates that name the same one.

#include "site/barriers.h"

#include <QTimer>
#include <memory>

#include "domain/clock.h"
#include "io/log.h"
#include "io/modbusboard.h"
#include "store/store.h"

namespace lavena {

namespace {

// Any gate other than In gets the exit caption.
QString gateCaption(BarrierGate gate) {
    return gate == BarrierGate::In ? QStringLiteral("Шлагбаум въезда") : QStringLiteral("Шлагбаум выезда");
}

}  // namespace

// --- one gate ---

GateBarrier::GateBarrier(BarrierGate gate, const BarrierSettings& settings, ModbusBoard& board, Store& store,
                         const Clock& clock, QObject* parent)
    : QObject(parent),
      gate_(gate),
      settings_(settings),
      board_(board),
      store_(store),
      clock_(clock),
      poll_(new QTimer(this)),
      pulse_(new QTimer(this)),
      offRetry_(new QTimer(this)) {
    // With neither input configured, polling runs at the heartbeat interval, and poll only reads
    // the open coil to learn whether the board answers.
    const bool inputs = settings_.loopInput || settings_.emergencyInput;
    poll_->setInterval(inputs ? kPollMs : kHeartbeatMs);
    connect(poll_, &QTimer::timeout, this, &GateBarrier::poll);
    // The pulse's length is what the controller sees: a coarse timer could stretch it by a tenth.
    pulse_->setSingleShot(true);
    pulse_->setTimerType(Qt::PreciseTimer);
    connect(pulse_, &QTimer::timeout, this, &GateBarrier::sendOff);
    // When an "off" write fails, this timer sends it again after kOffRetryMs. Until then pulsing_
    // stays true, so queued openings wait.
    offRetry_->setSingleShot(true);
    offRetry_->setInterval(kOffRetryMs);
    connect(offRetry_, &QTimer::timeout, this, &GateBarrier::sendOff);
    board_.keepOffAtConnection(settings_.unit, settings_.openCoil);
    // Losing the connection makes the barrier not answering at once. Reconnecting alone does not
    // restore it; only a successful read does, in inputsRead.
    connect(&board_, &ModbusBoard::connectedChanged, this, [this](bool up) {
        if (!up) {
            lastReadOk_ = false;
            setAnswering(false, QStringLiteral("нет связи с платой %1").arg(board_.device().text));
        }
    });
}

// The write passes an empty callback because this object is being destroyed. Barriers' destructor
// deletes its barriers before their boards for this write.
GateBarrier::~GateBarrier() {
    // Settings saved in the middle of a pulse: its coil does not wait for a connection to come again.
    if (pulsing_)
        board_.writeCoil(settings_.unit, settings_.openCoil, false, {});
}

void GateBarrier::start() {
    poll_->start();
    // The first poll runs immediately instead of after a full interval.
    poll();
}

bool GateBarrier::answering() const {
    // All three conditions must hold. The flag set by the last read can still be true while a
    // request hangs, and the wait age then turns this false before any answer arrives.
    return answering_ && board_.connected() && board_.oldestWaitMs() < kSilentAfterMs;
}

// nullopt means no loop is configured. A configured loop that has not been read yet also gives
// nullopt, because loop_ starts empty.
std::optional<bool> GateBarrier::carStanding() const {
    if (!settings_.loopInput)
        return std::nullopt;
    return loop_;
}

BarrierReadiness GateBarrier::readiness() const {
    if (!answering())
        return BarrierReadiness::NotAnswering;
    // loop_ != true covers both "no car" and "not read yet", so a fresh barrier with a loop
    // reports NoCar until its first read.
    if (settings_.loopInput && loop_ != true)
        return BarrierReadiness::NoCar;
    return BarrierReadiness::Ready;
}

QString GateBarrier::trouble() const {
    if (answering())
        return {};
    const QString why =
        trouble_.isEmpty() ? QStringLiteral("плата %1 не отвечает").arg(board_.device().text) : trouble_;
    return gateCaption(gate_) + QStringLiteral(": ") + why;
}

void GateBarrier::setAnswering(bool answering, const QString& why) {
    // trouble_ takes every new failure reason, even while already not answering, so the latest
    // reason is shown. The log and the signal fire only on a change.
    if (!answering)
        trouble_ = why;
    if (answering == answering_)
        return;
    answering_ = answering;
    Log::line(gateCaption(gate_) + QStringLiteral(": ") +
              (answering ? QStringLiteral("плата отвечает") : why));
    emit answeringChanged(answering);
}

void GateBarrier::poll() {
    // Rows the store refused earlier are retried on every poll.
    if (!unkeptOpenings_.isEmpty() || !unkeptPassages_.isEmpty())
        keepPending();
    // A silent board is noticed while its request is still out.
    if (answering_ && board_.oldestWaitMs() >= kSilentAfterMs)
        setAnswering(false, QStringLiteral("плата %1 не отвечает").arg(board_.device().text));
    // At most one read is in flight. While the previous one is out, a poll does only the two steps
    // above.
    if (reading_ || !board_.connected())
        return;
    reading_ = true;
    std::optional<int> first;
    int last = 0;
    // first and last become the lowest and highest configured input numbers. For example, loop 3
    // and emergency 5 give from 3 and count 3.
    for (const auto& input : {settings_.loopInput, settings_.emergencyInput})
        if (input) {
            first = first ? std::min(*first, *input) : *input;
            last = std::max(last, *input);
        }
    if (!first) {
        // Heartbeat path: the coil's value is ignored, and inputsRead gets empty values, so it
        // only updates answering.
        board_.readCoils(settings_.unit, settings_.openCoil, 1,
                         [self = alive()](const QVector<bool>&, const QString& error) {
                             if (self)
                                 self->inputsRead({}, 0, error);
                         });
        return;
    }
    // Both inputs in one request when they lie near each other, as on most boards.
    const int from = *first;
    const int count = last - from + 1;
    // A count above 64 needs two different inputs, because a single input gives count 1. Both
    // optionals are therefore set below. For example, loop 0 and emergency 100 give count 101,
    // read as two one-input requests.
    if (count <= 64) {
        board_.readInputs(settings_.unit, from, count,
                          [self = alive(), from](const QVector<bool>& values, const QString& error) {
                              if (self)
                                  self->inputsRead(values, from, error);
                          });
        return;
    }
    // A shared buffer is sized to the whole span. Input 100 with from 0 lands at index 100, so
    // at() in inputsRead finds both where a single request would have put them.
    auto values = std::make_shared<QVector<bool>>(count, false);
    auto failure = std::make_shared<QString>();
    // inputsRead runs once, after the second answer. If either request failed, the error kept is
    // the last one that arrived.
    auto left = std::make_shared<int>(2);
    for (int input : {*settings_.loopInput, *settings_.emergencyInput})
        board_.readInputs(settings_.unit, input, 1,
                          [=, self = alive()](const QVector<bool>& v, const QString& error) {
                              if (!error.isEmpty())
                                  *failure = error;
                              else if (!v.isEmpty())
                                  (*values)[input - from] = v[0];
                              if (--*left == 0 && self)
                                  self->inputsRead(*values, from, *failure);
                          });
}

void GateBarrier::inputsRead(const QVector<bool>& values, int first, const QString& error) {
    reading_ = false;
    lastReadOk_ = error.isEmpty();
    if (!lastReadOk_) {
        setAnswering(false, error);
        return;
    }
    setAnswering(true, {});
    // at() returns nullopt for an input that is not configured or that lies outside what was read.
    // On the heartbeat path nothing lies inside, so loop_ and emergency_ stay as they were.
    auto at = [&](std::optional<int> input) -> std::optional<bool> {
        if (!input || *input - first < 0 || *input - first >= values.size())
            return std::nullopt;
        return values[*input - first];
    };
    if (const auto loop = at(settings_.loopInput)) {
        // A car that left the loop has passed (or backed out: one loop cannot tell).
        if (loop_ == true && !*loop)
            notePassage(clock_.now());
        loop_ = loop;
    }
    if (const auto pressed = at(settings_.emergencyInput)) {
        // Only a false-to-true edge is kept. An input already closed at the first read is not
        // recorded, and a held press is recorded once.
        if (emergency_ == false && *pressed) {
            BarrierOpening o;
            o.gate = gate_;
            o.openedAt = clock_.now();
            o.cause = OpeningCause::Emergency;
            o.reason = QStringLiteral("аварийный вход %1").arg(*settings_.emergencyInput);
            keep(o);
        }
        emergency_ = pressed;
    }
}

void GateBarrier::notePassage(const QDateTime& at) {
    // The passage is queued before the store is tried, so a store failure leaves it for the next
    // poll.
    unkeptPassages_ << at;
    keepPending();
}

void GateBarrier::open(const BarrierOpening& asked) {
    BarrierOpening opening = asked;
    opening.gate = gate_;
    // Gate and time are always this barrier's own and now. The cause, visit, reason and who fields
    // come from the caller.
    opening.openedAt = clock_.now();
    // A barrier that is not answering queues no pulse. The opening is kept at once as failed, with
    // the current trouble as its error.
    if (!answering()) {
        opening.ok = false;
        // Before the board's first answer nothing has been said of it yet.
        opening.error =
            trouble_.isEmpty() ? QStringLiteral("плата %1 не отвечает").arg(board_.device().text) : trouble_;
        keep(opening);
        return;
    }
    queue_ << opening;
    // On the next turn of the event loop, not inside the caller's work: the client only buffers the
    // "on", and the bytes leave when the loop next turns. Sent from a turn of its own, the "on" leaves
    // at once and the pulse timed from here is the pulse the controller sees; sent in the middle of
    // a ticket's work, it would leave only after that work and the pulse would come out short.
    QTimer::singleShot(0, this, &GateBarrier::nextPulse);
}

void GateBarrier::nextPulse() {
    // Pulses are serial. The next opening waits until the previous pulse's "off" is confirmed in
    // sendOff, which then calls this again.
    if (pulsing_ || queue_.isEmpty())
        return;
    const BarrierOpening opening = queue_.takeFirst();
    pulsing_ = true;  // from the moment "on" goes out, an "off" is owed, whatever the answer
    offSent_ = false;
    // Each pulse gets its own number, so a late error answer to an earlier "on" cannot cut short a
    // later pulse.
    const quint64 pulse = ++pulses_;
    // The pulse is timed from the moment "on" is sent, not from its answer: whatever keeps this
    // process busy meanwhile must not lengthen what the controller sees.
    pulse_->start(settings_.pulseMs);
    board_.writeCoil(settings_.unit, settings_.openCoil, true,
                     [self = alive(), opening, pulse](const QString& error) {
                         if (self)
                             self->onAnswered(opening, pulse, error);
                     });
}

// The opening is kept only once the "on" has been answered. opened is therefore emitted after the
// board confirms, or openingFailed after an error, never before the answer.
void GateBarrier::onAnswered(BarrierOpening opening, quint64 pulse, const QString& error) {
    if (!error.isEmpty()) {
        opening.ok = false;
        opening.error = error;
        // The board may yet have switched it on (an answer lost, a board stopped mid-way): off at
        // once, unless the pulse's own "off" is out already.
        if (pulse == pulses_ && pulsing_ && !offSent_) {
            pulse_->stop();
            sendOff();
        }
    }
    keep(opening);
}

void GateBarrier::sendOff() {
    // This is set before the write, so a later error answer in onAnswered does not send a second
    // "off".
    offSent_ = true;
    board_.writeCoil(settings_.unit, settings_.openCoil, false, [this, self = alive()](const QString& error) {
        if (!self)
            return;
        if (!error.isEmpty()) {
            Log::line(gateCaption(gate_) + QStringLiteral(": реле не выключено, повтор: ") + error);
            offRetry_->start();
            return;
        }
        // pulsing_ is cleared only after the "off" succeeds. A board that keeps refusing it keeps
        // the queue waiting through repeated retries.
        pulsing_ = false;
        // What waited behind a pulse on a board that fell silent fails rather than waiting on.
        if (!queue_.isEmpty() && !answering()) {
            // The queue is emptied before the calls, so each open() finds the barrier not
            // answering and keeps its opening as failed instead of queuing it again.
            const auto waiting = std::exchange(queue_, {});
            for (const auto& o : waiting)
                open(o);
            return;
        }
        nextPulse();
    });
}

void GateBarrier::keep(const BarrierOpening& opening) {
    unkeptOpenings_ << opening;
    keepPending();
}

// Openings are kept before passages. The first store failure stops both loops and leaves that row,
// and every row after it, in order for the next poll.
bool GateBarrier::keepPending() {
    while (!unkeptOpenings_.isEmpty()) {
        // This is a copy, so the id returned by the store goes into the log and the signals. The
        // row is removed from the queue only after it is stored.
        BarrierOpening o = unkeptOpenings_.first();
        try {
            o = store_.addOpening(o);
        } catch (const std::exception& e) {
            emit problem(gateCaption(gate_) + QStringLiteral(": открытие не записано: ") +
                         QString::fromUtf8(e.what()));
            return false;
        }
        unkeptOpenings_.removeFirst();
        Log::line(QStringLiteral("%1: открытие № %2 (%3)%4")
                      .arg(gateCaption(gate_))
                      .arg(o.id)
                      .arg(openingCauseText(o.cause),
                           o.ok ? QString() : QStringLiteral(" не удалось: ") + o.error));
        // An emergency opening always emits emergencyOpened, whatever its ok flag. Other openings
        // split on ok.
        if (o.cause == OpeningCause::Emergency)
            emit emergencyOpened(o);
        else if (o.ok)
            emit opened(o);
        else
            emit openingFailed(o);
    }
    while (!unkeptPassages_.isEmpty()) {
        const QDateTime at = unkeptPassages_.first();
        Passage p;
        try {
            // The store gets the passage time and a time passageSeconds earlier. For example, at
            // 12:00:30 with 30 seconds gives 12:00:00.
            p = store_.addPassage(gate_, at, at.addSecs(-settings_.passageSeconds));
        } catch (const std::exception& e) {
            emit problem(gateCaption(gate_) + QStringLiteral(": проезд не записан: ") +
                         QString::fromUtf8(e.what()));
            return false;
        }
        unkeptPassages_.removeFirst();
        if (p.withoutTicket())
            Log::line(gateCaption(gate_) + QStringLiteral(": проезд без талона"));
        emit passed(p);
    }
    return true;
}

// --- both gates ---

Barriers::Barriers(Store& store, const Clock& clock, QObject* parent)
    : QObject(parent), store_(store), clock_(clock) {}

Barriers::~Barriers() {
    // The barriers before the boards they use: a barrier going in the middle of a pulse still has
    // its board to write the coil off with.
    delete in_;
    delete out_;
}

GateBarrier* Barriers::barrier(BarrierGate gate) const {
    // Any gate other than In maps to the exit barrier. A slot may be null when that gate has no
    // barrier configured.
    return gate == BarrierGate::In ? in_ : out_;
}

namespace {

bool sameSettings(const BarrierSettings& a, const BarrierSettings& b) {
    // A missing device and a device with empty text compare equal.
    const QString da = a.device ? a.device->text : QString();
    const QString db = b.device ? b.device->text : QString();
    return da == db && a.unit == b.unit && a.openCoil == b.openCoil && a.pulseMs == b.pulseMs &&
           a.loopInput == b.loopInput && a.emergencyInput == b.emergencyInput &&
           a.passageSeconds == b.passageSeconds;
}

}  // namespace

void Barriers::configure(const BarrierSettings& in, const BarrierSettings& out) {
    for (auto [slot, settings, gate] :
         {std::tuple{&in_, &in, BarrierGate::In}, std::tuple{&out_, &out, BarrierGate::Out}}) {
        GateBarrier*& current = *slot;
        // An unchanged, present barrier keeps running with its queue and its read state. Any
        // change deletes it and builds a new one.
        if (current && settings->present() && sameSettings(current->settings(), *settings))
            continue;
        // Deletion happens before dropUnusedBoards, so a barrier deleted mid-pulse still finds its
        // board alive to write the coil off.
        delete current;
        current = settings->present() ? make(gate, *settings) : nullptr;
    }
    dropUnusedBoards();
    // Kept barriers are started again too, which restarts their poll timer and polls once.
    for (auto* b : {in_, out_})
        if (b)
            b->start();
    emit changed();
}

ModbusBoard* Barriers::boardFor(const ModbusDevice& device) {
    // Boards are keyed by device text, so two gates that name the same device share one board and
    // one connection.
    if (auto* board = boards_.value(device.text))
        return board;
    auto* board = new ModbusBoard(device, this);
    boards_.insert(device.text, board);
    board->start();
    return board;
}

void Barriers::dropUnusedBoards() {
    for (auto it = boards_.begin(); it != boards_.end();) {
        // A board is kept only while one of the current barriers points at it.
        const bool used = (in_ && &in_->board() == it.value()) || (out_ && &out_->board() == it.value());
        if (used) {
            ++it;
            continue;
        }
        delete it.value();
        it = boards_.erase(it);
    }
}

GateBarrier* Barriers::make(BarrierGate gate, const BarrierSettings& settings) {
    // settings.device is dereferenced here. configure calls make only when present() holds.
    auto* b = new GateBarrier(gate, settings, *boardFor(*settings.device), store_, clock_, this);
    connect(b, &GateBarrier::opened, this, &Barriers::opened);
    connect(b, &GateBarrier::openingFailed, this, &Barriers::openingFailed);
    connect(b, &GateBarrier::passed, this, &Barriers::passed);
    connect(b, &GateBarrier::emergencyOpened, this, &Barriers::emergencyOpened);
    connect(b, &GateBarrier::problem, this, &Barriers::problem);
    // Every opening outcome, passage and answering change also emits changed, but problem does
    // not.
    for (auto signal : {&GateBarrier::opened, &GateBarrier::openingFailed, &GateBarrier::emergencyOpened})
        connect(b, signal, this, &Barriers::changed);
    connect(b, &GateBarrier::passed, this, &Barriers::changed);
    connect(b, &GateBarrier::answeringChanged, this, &Barriers::changed);
    return b;
}

BarrierReadiness Barriers::readiness(BarrierGate gate) const {
    const GateBarrier* b = barrier(gate);
    // A gate without a barrier reports Ready, so it never holds back a caller that checks
    // readiness.
    return b ? b->readiness() : BarrierReadiness::Ready;
}

QStringList Barriers::troubles() const {
    QStringList lines;
    for (const auto* b : {in_, out_})
        if (b && !b->trouble().isEmpty())
            lines << b->trouble();
    return lines;
}

void Barriers::openFor(BarrierGate gate, OpeningCause cause, qint64 visitId) {
    GateBarrier* b = barrier(gate);
    // With no barrier, an automatic opening is silently dropped, while openByStaff throws.
    if (!b)
        return;
    BarrierOpening o;
    o.cause = cause;
    o.visitId = visitId;
    b->open(o);
}

void Barriers::openByStaff(BarrierGate gate, const QString& reason) {
    GateBarrier* b = barrier(gate);
    if (!b)
        throw BarrierError(gate == BarrierGate::In ? QStringLiteral("У въезда нет шлагбаума в настройках.")
                                                   : QStringLiteral("У выезда нет шлагбаума в настройках."));
    const QString why = reason.trimmed();
    if (why.isEmpty())
        throw BarrierError(QStringLiteral("Укажите причину открытия шлагбаума."));
    // A staff opening needs an open shift, and its cashier is recorded as who opened.
    const auto shift = store_.openShift();
    if (!shift)
        throw BarrierError(QStringLiteral("Смена не открыта: шлагбаум открывает кассир открытой смены."));
    BarrierOpening o;
    o.cause = OpeningCause::Staff;
    o.who = shift->cashier;
    o.reason = why;
    b->open(o);
}

void Barriers::repeat(const BarrierOpening& failed) {
    GateBarrier* b = barrier(failed.gate);
    if (!b)
        throw BarrierError(QStringLiteral("Шлагбаума этого въезда или выезда больше нет в настройках."));
    // The copy keeps cause, visit, reason and gate. Clearing id, ok and error makes the store add
    // a new row rather than reuse the failed one.
    BarrierOpening o = failed;
    o.id = 0;
    o.ok = true;
    o.error.clear();
    b->open(o);
}

QVector<BarrierOpening> Barriers::failedOpenings() const {
    const QDate today = clock_.now().date();
    // The window is yesterday and today, by the clock's date.
    return store_.failedOpeningsBetween(today.addDays(-1), today);
}

// check reports through done exactly once. It reports whichever comes first: every line read, the
// coil's read error, or the deadline.
void Barriers::check(const BarrierSettings& settings, std::function<void(const QString& report)> done) {
    if (!settings.device) {
        done(QStringLiteral("Плата не задана: шлагбаума нет."));
        return;
    }
    // A board of its own, so that the check never disturbs a barrier at work.
    auto* board = new ModbusBoard(*settings.device, this);
    auto finished = std::make_shared<bool>(false);
    auto lines = std::make_shared<QStringList>();
    // The deadline is parented to the board, so the board's deleteLater also removes the timer.
    auto* deadline = new QTimer(board);
    deadline->setSingleShot(true);
    // The finished flag keeps a late answer, or the deadline after success, from calling done a
    // second time.
    auto finish = [board, finished, lines, done](const QString& last) {
        if (*finished)
            return;
        *finished = true;
        if (!last.isEmpty())
            *lines << last;
        done(lines->join(QLatin1Char('\n')));
        // The board is deleted later, not inside one of its own callbacks.
        board->deleteLater();
    };
    connect(deadline, &QTimer::timeout, board,
            [=] { finish(QStringLiteral("Плата %1 не отвечает.").arg(settings.device->text)); });
    deadline->start(3 * ModbusBoard::kAnswerTimeoutMs);
    // Reads begin only once the connection comes up. A board that never connects ends with the
    // deadline's message.
    connect(board, &ModbusBoard::connectedChanged, board, [=](bool up) {
        if (!up || *finished)
            return;
        const int unit = settings.unit;
        // An error on the coil ends the check early. Errors on the inputs only add a line and the
        // check goes on.
        board->readCoils(unit, settings.openCoil, 1, [=](const QVector<bool>& v, const QString& error) {
            if (!error.isEmpty()) {
                finish(QStringLiteral("Реле открытия: ") + error);
                return;
            }
            *lines << QStringLiteral("Плата %1 (адрес %2) отвечает.").arg(settings.device->text).arg(unit)
                   << QStringLiteral("Реле открытия %1: %2.")
                          .arg(settings.openCoil)
                          .arg(!v.isEmpty() && v[0] ? QStringLiteral("включено")
                                                    : QStringLiteral("выключено"));
            auto readInput = [=](std::optional<int> input, const QString& name, const QString& onText,
                                 const QString& offText, std::function<void()> then) {
                if (!input) {
                    *lines << name + QStringLiteral(": не задан.");
                    then();
                    return;
                }
                board->readInputs(unit, *input, 1, [=](const QVector<bool>& iv, const QString& e) {
                    if (!e.isEmpty())
                        *lines << QStringLiteral("%1 (вход %2): %3").arg(name).arg(*input).arg(e);
                    else
                        *lines << QStringLiteral("%1 (вход %2): %3.")
                                      .arg(name)
                                      .arg(*input)
                                      .arg(!iv.isEmpty() && iv[0] ? onText : offText);
                    then();
                });
            };
            // The loop is read before the emergency input, through the then callbacks, so the
            // report's lines always come in that order.
            readInput(settings.loopInput, QStringLiteral("Петля"), QStringLiteral("машина стоит"),
                      QStringLiteral("машины нет"), [=] {
                          readInput(settings.emergencyInput, QStringLiteral("Аварийный вход"),
                                    QStringLiteral("замкнут"), QStringLiteral("разомкнут"),
                                    [=] { finish({}); });
                      });
        });
    });
    // The board is started only after every connection is in place, so a quick connection is not
    // missed.
    board->start();
}

}  // namespace lavena
