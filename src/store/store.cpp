/*
 * Wraps one SqlEngine, a SQLite file or a PostgreSQL server, behind the operations the program
 * needs on visits, charges, the cash desk and barriers. Every call goes through engine(), whose
 * Use guard counts nested uses so that useBegins and useEnds run once per outermost call and the
 * server's reachability is passed to the watcher. Entries and settlements made here are kept in a
 * bounded list under a rising change mark, so callers can fetch their own changes since a mark and
 * tell others' writes apart through othersVersion. Whether the schema holds charges, payments and
 * barriers is read once from its version and forgotten on each open. Cash-desk writes check and
 * insert inside one transaction after holding "shift".
 */
#include "store/store.h"

#include <algorithm>
#include <exception>

#include "domain/texts.h"
#include "store/engine.h"
#include "store/pgengine.h"
#include "store/sqliteengine.h"

namespace lavena {

namespace {

// Names handed to latestText and addPicture: the same pair serves reading and writing, so entry
// and exit pictures never mix.
const QString kEntryPicture = QStringLiteral("fnamefileimage1");
const QString kExitPicture = QStringLiteral("fnamefileimage2");

// The Use returned by engine() lives until the end of the caller's full expression, so the whole
// read and copy runs inside one use; each row is appended as a Visit.
QVector<Visit> collect(SqlEngine& engine, const VisitFilter& filter) {
    const VisitRows rows = engine.visits(filter);
    QVector<Visit> out;
    out.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        out.append(rows.at(i));
    return out;
}

}  // namespace

Store::Store() = default;
Store::~Store() = default;

// Everything tied to the old database is dropped first, so a DbError from the SqliteEngine
// constructor leaves the store closed rather than still on the old file; path_ is set only after
// the open succeeds.
void Store::open(const QString& path) {
    engine_.reset();
    keepsCharges_.reset();
    keepsPayments_.reset();
    keepsBarriers_.reset();
    changes_.clear();
    ++changeMark_;  // what was recorded on the old database says nothing of the new one
    server_.reset();
    auto engine = std::make_unique<SqliteEngine>(path, kBusyTimeoutMs);
    networkDrive_ = engine->onNetworkDrive();
    engine_ = std::move(engine);
    path_ = path;
    noteServer(true);  // a file always answers
}

// Unlike a file, a server that cannot be reached now leaves engine_ empty while server_ stays set,
// and engine() then tries it again on each call; the DbError from connectServer still reaches this
// caller.
void Store::open(const DbServer& server) {
    engine_.reset();
    keepsCharges_.reset();
    keepsPayments_.reset();
    keepsBarriers_.reset();
    changes_.clear();
    ++changeMark_;
    path_.clear();
    server_.reset();
    networkDrive_ = false;
    // Kept even when the server cannot be reached now: every later statement tries it again.
    server_ = server;
    connectServer();
}

// Reachability is reported both ways; when the constructor throws, engine_ keeps what it held
// before, which is empty when called from open or engine().
void Store::connectServer() {
    try {
        engine_ = std::make_unique<PgEngine>(*server_);
    } catch (const DbError&) {
        noteServer(false);
        throw;
    }
    noteServer(true);
}

QStringList Store::existingTables() {
    return engine()->existingTables();
}

qint64 Store::rowCount(const QString& table) {
    return engine()->rowCount(table);
}

// One Use on the target covers the whole copy. Optional tables are copied only when both schemas
// keep them, so copying from a version-2 file into a version-4 one brings tcharge but no cash or
// barrier tables. Clearing changes_ and raising the mark makes every earlier mark give nullopt
// from ownChangesSince: with the list empty, wanted is at least 1 and exceeds its size 0.
QList<std::pair<QString, qint64>> Store::copyFrom(Store& source) {
    QList<std::pair<QString, qint64>> copied;
    Use target = engine();
    for (const QString& table : kTables)
        copied.append({table, source.engine()->copyTable(table, target)});
    // What each exit charged, what was paid, and the barriers' rows come along when both sides keep
    // them.
    if (source.keepsCharges() && keepsCharges())
        copied.append({kChargeTable, source.engine()->copyTable(kChargeTable, target)});
    if (source.keepsPayments() && keepsPayments()) {
        for (const QString& table : kCashTables)
            copied.append({table, source.engine()->copyTable(table, target)});
    }
    if (source.keepsBarriers() && keepsBarriers()) {
        for (const QString& table : kBarrierTables)
            copied.append({table, source.engine()->copyTable(table, target)});
    }
    // Runs once, after every table is in.
    target->advanceKeys();
    changes_.clear();
    ++changeMark_;
    return copied;
}

bool Store::isOpen() const {
    return engine_ && engine_->isOpen();
}

QString Store::path() const {
    return path_;
}

// Reconnects lazily when only the server is known; with neither a file nor a server it throws.
Store::Use Store::engine() {
    if (!engine_ && server_)
        connectServer();  // the server was away when it was opened
    if (!engine_)
        throw DbError("The database connection is not open");
    return Use(*this, *engine_);
}

// uses_ counts nested guards: in upgradeSchema, inTransaction takes one and engine() inside the
// work takes a second, yet useBegins runs only for the first.
Store::Use::Use(Store& store, SqlEngine& engine) : store_(store), engine_(engine) {
    if (store_.uses_++ == 0)
        engine_.useBegins();
}

// Only the outermost guard ends the use and asks whether the server answered; it may run while a
// DbError unwinds, so the watcher's own exception is swallowed.
Store::Use::~Use() {
    if (--store_.uses_ > 0)
        return;
    engine_.useEnds();
    if (const std::optional<bool> answers = engine_.serverAnswers()) {
        try {
            store_.noteServer(*answers);
        } catch (...) {
            // Telling of the server must not cost the call's own result or error.
        }
    }
}

bool Store::serverTakesConnections(const DbServer& server) {
    return PgEngine::takesConnections(server);
}

// The watcher hears only changes: two failed statements in a row report false once.
void Store::noteServer(bool answers) {
    if (answers == serverAnswers_)
        return;
    serverAnswers_ = answers;
    if (serverWatcher_)
        serverWatcher_(answers);
}

// A freshly built schema is upgraded to kSchemaVersion in the same call, so all three capabilities
// are known without asking for the version.
void Store::createSchema() {
    Use e = engine();
    e->createSchema();
    e->upgradeSchema(kSchemaVersion);
    keepsCharges_ = true;
    keepsPayments_ = true;
    keepsBarriers_ = true;
}

int Store::schemaVersion() {
    return engine()->schemaVersion();
}

// Returns the version found before upgrading, so a caller can tell "was older" from "already
// current"; 0 means an empty database.
int Store::upgradeSchema() {
    const int found = schemaVersion();
    if (found == 0 || found == kSchemaVersion)
        return found;  // nothing to upgrade (an empty database gets its tables from --init)
    // A newer database is refused by the engine inside the transaction, and stays as it is.
    try {
        inTransaction([this]() { engine()->upgradeSchema(kSchemaVersion); });
    } catch (const DbError&) {
        // The other gate may have upgraded the same tables a moment before.
        if (schemaVersion() != kSchemaVersion)
            throw;
    }
    // Reached after an upgrade by this instance or by the other gate, both leaving the current
    // version.
    keepsCharges_ = true;
    keepsPayments_ = true;
    keepsBarriers_ = true;
    return found;
}

int Store::settledVisitsOf(const QString& phone, const QDate& first, const QDate& last) {
    return engine()->settledVisitsOf(phone, first, last);
}

void Store::holdPhone(const QString& phone) {
    engine()->holdPhone(phone);
}

bool Store::keepsCharges() {
    // Cached after the first query; open and copyFrom reset it. A version-1 database gives false
    // and charges() then returns nothing.
    if (!keepsCharges_)
        keepsCharges_ = schemaVersion() >= 2;
    return *keepsCharges_;
}

// The change list is searched newest first, so a visit settled twice gives the charge to its
// latest settlement; when that settlement has already dropped out of the list, the charge is only
// in the database.
void Store::addCharge(const Charge& charge) {
    engine()->addCharge(charge);
    // The settlement it belongs to was recorded a moment ago: lists kept in memory learn the charge
    // with it.
    for (auto c = changes_.rbegin(); c != changes_.rend(); ++c) {
        if (c->settled && c->visit.id == charge.visitId) {
            c->charge = charge;
            break;
        }
    }
}

PaidTotal Store::paidLeftBetween(const QDate& first, const QDate& last, std::optional<PostType> post) {
    const bool withCharges = keepsCharges();
    return engine()->paidLeftBetween(first, last, post, withCharges);
}

PaidTotal Store::paidOfRows(const VisitRows& rows) {
    const bool withCharges = keepsCharges();
    return engine()->paidOfRows(rows, withCharges);
}

ChargeRows Store::charges(qint64 firstVisitId, qint64 lastVisitId) {
    if (!keepsCharges())
        return {};
    return engine()->charges(firstVisitId, lastVisitId);
}

QVector<CustomerVisit> Store::visitsOfPhone(const QString& phone) {
    const bool withCharges = keepsCharges();
    return engine()->visitsOfPhone(phone, withCharges);
}

// The text written in place of a phone that is forgotten.
const QString Store::kForgottenPhone = QStringLiteral("удалён");

qint64 Store::forgetPhonesLeftBefore(const QDate& day, int most) {
    return engine()->forgetPhonesLeftBefore(day, kForgottenPhone, most);
}

qint64 Store::forgetPhone(const QString& phone) {
    return engine()->forgetPhone(phone, kForgottenPhone);
}

void Store::keepFewPages() {
    engine()->keepFewPages();
}

bool Store::eraseFreedSpace() {
    return engine()->eraseFreedSpace();
}

std::optional<Charge> Store::charge(qint64 visitId) {
    return engine()->charge(visitId);
}

void Store::copyInto(const QString& file) {
    engine()->copyInto(file);
}

QString Store::integrityCheck() {
    return engine()->integrityCheck();
}

void Store::inTransaction(const std::function<void()>& work) {
    engine()->inTransaction(work);
}

QString Store::latestEntryPicture() {
    return trimBlanks(engine()->latestText(kEntryPicture).value_or(QString()));
}

QString Store::latestExitPicture() {
    return trimBlanks(engine()->latestText(kExitPicture).value_or(QString()));
}

std::optional<qint64> Store::latestPostsCount() {
    return engine()->latestPostsCount();
}

std::optional<qint64> Store::latestOperatorTariffId() {
    return engine()->latestTariffId(QStringLiteral("ftarif1"));
}

std::optional<qint64> Store::latestSelfServiceTariffId() {
    return engine()->latestTariffId(QStringLiteral("ftarif0"));
}

void Store::addEntryPicture(const QString& path) {
    engine()->addPicture(kEntryPicture, path);
}

void Store::addExitPicture(const QString& path) {
    engine()->addPicture(kExitPicture, path);
}

void Store::addSnapshot(const SettingsSnapshot& snapshot) {
    engine()->addSnapshot(snapshot);
}

QVector<SettingsSnapshot> Store::snapshots() {
    return engine()->snapshots();
}

QVector<Tariff> Store::tariffs() {
    return engine()->tariffs();
}

std::optional<Tariff> Store::tariff(qint64 id) {
    return engine()->tariff(id);
}

qint64 Store::addTariff(const QString& description, const QString& price) {
    return engine()->addTariff(description, price);
}

int Store::changeTariffs(const QString& oldDescription, const QString& newDescription,
                         const QString& newPrice) {
    return engine()->changeTariffs(oldDescription, newDescription, newPrice);
}

QVector<Visit> Store::openVisits(const QDate& day) {
    return collect(engine(), {VisitFilter::OpenOnDay, day, {}, std::nullopt, {}});
}

QVector<Visit> Store::openVisits(const QDate& day, PostType post) {
    return collect(engine(), {VisitFilter::OpenOnDay, day, {}, post, {}});
}

QVector<Visit> Store::servedVisits(const QDate& day) {
    return collect(engine(), {VisitFilter::ServedOnDay, day, {}, std::nullopt, {}});
}

VisitRows Store::openVisitRows(const QDate& day) {
    return engine()->visits({VisitFilter::OpenOnDay, day, {}, std::nullopt, {}});
}

VisitRows Store::servedVisitRows(const QDate& day) {
    return engine()->visits({VisitFilter::ServedOnDay, day, {}, std::nullopt, {}});
}

std::optional<Visit> Store::openVisitOf(const QString& phone, const QDate& day) {
    return engine()->openVisitOf(phone, day);
}

// Reads with the ById filter and returns the first match, or nullopt when none is found.
std::optional<Visit> Store::visit(qint64 id) {
    VisitFilter byId{VisitFilter::ById, {}, {}, std::nullopt, {}};
    byId.id = id;
    const QVector<Visit> found = collect(engine(), byId);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

qint64 Store::enterVisit(const QDate& day, const QTime& time, const QString& phone, PostType post,
                         qint64 tariffId) {
    // Only the entry fields go into the recorded change; readers of ownChangesSince see an entry,
    // not a full row.
    const qint64 id = engine()->enterVisit(day, time, phone, post, tariffId);
    Visit v;
    v.id = id;
    v.dateIn = day;
    v.timeIn = QTime(time.hour(), time.minute(), time.second());  // stored to the second
    v.phone = phone;
    v.postType = post;
    v.tariffId = tariffId;
    recordChange({v, false, std::nullopt});
    return id;
}

bool Store::settleVisit(qint64 visitId, const QDate& day, const QTime& time, const QString& price) {
    // A visit the engine did not settle records nothing and is not counted.
    if (!engine()->settleVisit(visitId, day, time, price))
        return false;
    Visit v;
    v.id = visitId;
    v.dateOut = day;
    v.timeOut = QTime(time.hour(), time.minute(), time.second());
    // A null price is recorded as an empty string.
    v.price = price.isNull() ? QStringLiteral("") : price;
    recordChange({v, true, std::nullopt});
    return true;
}

// The per-day counts keep every own change, even those dropped from the list. With the list full
// at kChangesKept, the oldest change goes and the mark still rises by one, so marks stay matched
// to the newest changes.
void Store::recordChange(VisitChange change) {
    if (change.settled)
        ++ownCounts_[change.visit.dateOut].left;
    else
        ++ownCounts_[change.visit.dateIn].entered;
    if (changes_.size() == kChangesKept)
        changes_.removeFirst();
    changes_.append(std::move(change));
    ++changeMark_;
}

// wanted is how many changes came after the mark: with changeMark_ 10 and mark 7 the last three
// are returned. A mark ahead of the store, or one older than the kept list, gives nullopt and the
// caller must read everything again.
std::optional<QVector<Store::VisitChange>> Store::ownChangesSince(qint64 mark) const {
    const qint64 wanted = changeMark_ - mark;
    if (wanted < 0 || wanted > changes_.size())
        return std::nullopt;
    return changes_.mid(changes_.size() - wanted);
}

// The engine's own data version is used when it has one; otherwise the day's counts from the
// database, less this store's own, are packed with entries in the high 32 bits and exits in the
// low. Example: 5 entered and 3 left in the database, 2 and 1 of them own, give (3 << 32) + 2, a
// value that moves only when the other gate writes.
std::optional<qint64> Store::othersVersion(const QDate& day) {
    if (const std::optional<qint64> version = engine()->dataVersion())
        return version;
    const std::optional<std::pair<qint64, qint64>> counts = engine()->visitCountsOfDay(day);
    if (!counts)
        return std::nullopt;
    const DayCounts own = ownCounts_.value(day);
    return ((counts->first - own.entered) << 32) + (counts->second - own.left);
}

VisitRows Store::visitRowsLeftBetween(const QDate& first, const QDate& last, std::optional<PostType> post) {
    return engine()->visits({VisitFilter::LeftBetween, first, last, post, {}});
}

// Splits the period's keys into parts; each range can then be read on its own with the KeyRange
// overload below.
std::vector<qint64> Store::keyPartsOfPeriod(const QDate& first, const QDate& last, int parts) {
    return engine()->keyParts({VisitFilter::LeftBetween, first, last, std::nullopt, {}}, parts);
}

VisitRows Store::visitRowsLeftBetween(const QDate& first, const QDate& last, std::optional<PostType> post,
                                      const KeyRange& keys) {
    return engine()->visits({VisitFilter::LeftBetween, first, last, post, {}}, keys);
}

void Store::visitBatchesLeftBetween(const QDate& first, const QDate& last, qsizetype batchRows,
                                    const TakeVisits& take) {
    // A database without tcharge has visits without charges; the charges come with their visits in
    // one statement, so every listed visit settled before it began has its charge.
    const bool withCharges = keepsCharges();
    engine()->visits({VisitFilter::LeftBetween, first, last, std::nullopt, {}}, withCharges, batchRows, take);
}

void Store::scanVisitsLeftBetween(const QDate& first, const QDate& last, std::optional<PostType> post,
                                  const std::function<void(const Visit&)>& f) {
    // The rows are read whole before f sees the first: no lock is held while the caller formats.
    const VisitRows rows = visitRowsLeftBetween(first, last, post);
    for (qsizetype i = 0; i < rows.size(); ++i)
        f(rows.at(i));
}

QVector<Visit> Store::visitsLeftBetween(const QDate& first, const QDate& last) {
    return collect(engine(), {VisitFilter::LeftBetween, first, last, std::nullopt, {}});
}

QVector<Visit> Store::visitsLeftBetween(const QDate& first, const QDate& last, PostType post) {
    return collect(engine(), {VisitFilter::LeftBetween, first, last, post, {}});
}

// --- the cash desk ---

namespace {

// The moment as shown in the cashier's messages, day first and to the second.
QString momentText(const QDateTime& at) {
    return at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

}  // namespace

bool Store::keepsPayments() {
    // Version 3 brought the cash tables; cached as keepsCharges is.
    if (!keepsPayments_)
        keepsPayments_ = schemaVersion() >= 3;
    return *keepsPayments_;
}

// An older schema has no shifts, so nothing is asked of the engine.
std::optional<Shift> Store::openShift() {
    if (!keepsPayments())
        return std::nullopt;
    return engine()->openShift();
}

std::optional<Shift> Store::shift(qint64 id) {
    return engine()->shift(id);
}

// A blank name is refused before the database is touched. Holding "shift" makes a second console's
// start wait for this one, which then finds the shift just opened and refuses; s gets its id only
// from the insert.
Shift Store::startShift(const QString& cashier, Money cash, const QDateTime& at) {
    Shift s;
    s.openedAt = at;
    s.cashier = cashier.simplified();
    s.cashAtOpen = cash;
    if (s.cashier.isEmpty())
        throw CashDeskError(QStringLiteral("Укажите имя кассира, который открывает смену."));
    Use e = engine();
    e->inTransaction([&]() {
        e->hold(QStringLiteral("shift"));
        if (const std::optional<Shift> open = e->openShift()) {
            throw CashDeskError(QStringLiteral("Смена уже открыта: кассир %1, с %2. Закройте её, прежде чем "
                                               "открыть новую.")
                                    .arg(open->cashier, momentText(open->openedAt)));
        }
        s.id = e->insertShift(s);
    });
    return s;
}

// The shift must still be the open one after the hold. Expected cash is worked out from its
// payments and cash moves inside the same transaction, so no payment lands between the figures and
// the close; a close the engine refuses is reported like one already done.
Shift Store::closeShift(qint64 shiftId, Money counted, const QDateTime& at) {
    Use e = engine();
    Shift closed;
    e->inTransaction([&]() {
        const auto closedAlready = [] {
            return CashDeskError(QStringLiteral("Эта смена уже закрыта (возможно, на другой кассе)."));
        };
        e->hold(QStringLiteral("shift"));
        const std::optional<Shift> open = e->openShift();
        if (!open || open->id != shiftId)
            throw closedAlready();
        closed = *open;
        closed.closedAt = at;
        closed.cashCounted = counted;
        closed.cashExpected =
            ShiftFigures::of(closed, e->paymentsOfShift(shiftId), e->cashMovesOf(shiftId)).expectedCash;
        if (!e->closeShift(closed))
            throw closedAlready();
    });
    return closed;
}

// The attempt and its explanation are separate calls: the reasons are read after the refusal, so
// when none of them holds any longer the last message asks to press again.
Payment Store::payVisit(qint64 visitId, PayMethod method, const QDateTime& at) {
    Use e = engine();
    // Both consoles may press at the same moment: the second waits for the first and then finds its
    // payment. The desk is held for the length of the payment, so that a shift is never closed
    // beside a payment its figures would miss.
    if (std::optional<Payment> paid = e->payIfAllowed(visitId, method, at))
        return *paid;
    // Refused: why, in words for the cashier.
    const SqlEngine::PaymentCheck check = e->paymentCheck(visitId);
    if (!check.openShift)
        throw noShiftOpen();
    if (check.standingPayment) {
        // The standing payment is shown with its method, amount, moment and number.
        const std::optional<Payment> earlier = e->payment(*check.standingPayment);
        throw CashDeskError(QStringLiteral("Талон уже оплачен: %1, %2, %3 (оплата № %4).")
                                .arg(payMethodText(earlier->method), roublesText(earlier->amount),
                                     momentText(earlier->paidAt))
                                .arg(earlier->id));
    }
    if (!check.charged)
        throw CashDeskError(QStringLiteral("У этого визита нет талона выезда с суммой: оплачивать нечего."));
    if (*check.charged <= Money())
        throw CashDeskError(QStringLiteral("Талон выезда на 0 руб. оплаты не требует."));
    // What stood in the way a moment ago is gone (a shift opened at the other console meanwhile).
    throw CashDeskError(QStringLiteral("Оплата не записана: положение кассы изменилось, нажмите ещё раз."));
}

// A cancellation is a new payment row in the open shift with the amount negated, the same method
// and cancels pointing at the original: a payment of 500 gets a row of -500. It is refused for a
// missing payment, no open shift, a cancellation itself, a free exit, a payment of another shift
// or one already cancelled.
Payment Store::cancelPayment(qint64 paymentId, const QString& reason, const QDateTime& at) {
    const QString why = reason.simplified();
    if (why.isEmpty())
        throw CashDeskError(QStringLiteral("Укажите причину отмены оплаты."));
    Use e = engine();
    Payment c;
    e->inTransaction([&]() {
        e->hold(QStringLiteral("shift"));
        const std::optional<Payment> paid = e->payment(paymentId);
        if (!paid)
            throw CashDeskError(QStringLiteral("Оплаты № %1 нет.").arg(paymentId));
        const std::optional<Shift> open = e->openShift();
        if (!open)
            throw noShiftOpen();
        if (paid->cancels)
            throw CashDeskError(QStringLiteral("Это отмена оплаты, её саму отменить нельзя."));
        if (paid->method == PayMethod::None)
            throw CashDeskError(QStringLiteral("Талон на 0 руб. оплачен сам, отменять нечего."));
        if (paid->shiftId != open->id) {
            throw CashDeskError(
                QStringLiteral("Оплата № %1 записана в другую смену: отменить можно только оплату "
                               "открытой смены.")
                    .arg(paymentId));
        }
        if (const std::optional<Payment> earlier = e->cancellationOf(paymentId)) {
            throw CashDeskError(QStringLiteral("Оплата № %1 уже отменена %2.")
                                    .arg(paymentId)
                                    .arg(momentText(earlier->paidAt)));
        }
        c.visitId = paid->visitId;
        c.paidAt = at;
        c.amount = Money() - paid->amount;
        c.method = paid->method;
        c.shiftId = open->id;
        c.cancels = paymentId;
        c.reason = why;
        c.id = e->insertPayment(c);
    });
    return c;
}

// A positive amount is a deposit and a negative one a withdrawal; the reason and a non-zero amount
// are checked before the database is used.
CashMove Store::moveCash(qint64 shiftId, Money amount, const QString& reason, const QDateTime& at) {
    const QString why = reason.simplified();
    if (why.isEmpty())
        throw CashDeskError(QStringLiteral("Укажите причину внесения или изъятия."));
    if (amount == Money())
        throw CashDeskError(QStringLiteral("Сумма внесения или изъятия не может быть нулевой."));
    Use e = engine();
    CashMove m;
    e->inTransaction([&]() {
        e->hold(QStringLiteral("shift"));
        const std::optional<Shift> open = e->openShift();
        if (!open || open->id != shiftId)
            throw noShiftOpen();
        // A withdrawal may not take the recorded cash below zero: with 300 held, -500 gives -200
        // and is refused, the message showing 500 as Money() - amount.
        if (amount.isNegative()) {
            const Money held =
                ShiftFigures::of(*open, e->paymentsOfShift(shiftId), e->cashMovesOf(shiftId)).expectedCash;
            if (held + amount < Money()) {
                throw CashDeskError(QStringLiteral("В кассе по записям только %1: изъять %2 нельзя.")
                                        .arg(roublesText(held), roublesText(Money() - amount)));
            }
        }
        m.shiftId = shiftId;
        m.movedAt = at;
        m.amount = amount;
        m.reason = why;
        m.id = e->insertCashMove(m);
    });
    return m;
}

// A free exit gets a payment with method None and no amount set; it joins the open shift when
// there is one and is written without a transaction or a hold.
void Store::addFreeExitPayment(qint64 visitId, const QDateTime& at) {
    Use e = engine();
    Payment p;
    p.visitId = visitId;
    p.paidAt = at;
    p.method = PayMethod::None;
    if (const std::optional<Shift> open = e->openShift())
        p.shiftId = open->id;
    e->insertPayment(p);
}

std::optional<Payment> Store::payment(qint64 id) {
    return engine()->payment(id);
}

std::optional<Payment> Store::standingPaymentOf(qint64 visitId) {
    return engine()->standingPaymentOf(visitId);
}

std::optional<Payment> Store::cancellationOf(qint64 paymentId) {
    return engine()->cancellationOf(paymentId);
}

QVector<Payment> Store::paymentsOfShift(qint64 shiftId) {
    return engine()->paymentsOfShift(shiftId);
}

QVector<CashMove> Store::cashMovesOf(qint64 shiftId) {
    return engine()->cashMovesOf(shiftId);
}

QVector<UnpaidExit> Store::unpaidExits(const QDate& first, const QDate& last) {
    return engine()->unpaidExits(first, last);
}

QVector<Shift> Store::shiftsBetween(const QDate& first, const QDate& last) {
    return engine()->shiftsBetween(first, last);
}

QVector<PaymentLine> Store::paymentLines(const QDate& first, const QDate& last) {
    return engine()->paymentLines(first, last);
}

// --- barriers and vehicle loops ---

bool Store::keepsBarriers() {
    // Version 4 brought the barrier tables; cached as the other capabilities are.
    if (!keepsBarriers_)
        keepsBarriers_ = schemaVersion() >= 4;
    return *keepsBarriers_;
}

// The row is inserted as given; only the copy returned carries the new id.
BarrierOpening Store::addOpening(const BarrierOpening& opening) {
    BarrierOpening kept = opening;
    kept.id = engine()->insertOpening(opening);
    return kept;
}

Passage Store::addPassage(BarrierGate gate, const QDateTime& passedAt, const QDateTime& since) {
    return engine()->addPassage(gate, passedAt, since);
}

// Tables older than the barriers hold none of their rows: the lists are empty, as a day without cars.
QVector<BarrierOpening> Store::openingsBetween(const QDate& first, const QDate& last) {
    if (!keepsBarriers())
        return {};
    return engine()->openingsBetween(first, last);
}

QVector<Passage> Store::passagesBetween(const QDate& first, const QDate& last) {
    if (!keepsBarriers())
        return {};
    return engine()->passagesBetween(first, last);
}

QVector<BarrierOpening> Store::failedOpeningsBetween(const QDate& first, const QDate& last) {
    if (!keepsBarriers())
        return {};
    return engine()->failedOpeningsBetween(first, last);
}

}  // namespace lavena
