/*
 * Turns observations of the printer, the database server, the disk, the sites of a chain, closed
 * shifts, cars without a ticket and emergency openings into optional mails with a Russian subject
 * and body. Lasting conditions go through stillWrong, which starts a condition's clock and, once
 * its limit has passed, asks mayTell. mayTell allows one alert per kind per repeatSeconds and
 * records the moment in lastTold_. fineAgain clears a condition and says whether an all-clear is
 * due. Sites keep their own conditions and last-told times keyed by site name, unticketed cars are
 * batched in a counter, and the shift and emergency checks keep no state.
 */
#include "domain/alerts.h"

#include <QLocale>

namespace lavena {

namespace {

// 1024³ = 1073741824 bytes: the fixed floor below which the disk counts as low whatever its size.
constexpr qint64 kGigabyte = 1024LL * 1024 * 1024;

QString alert(const QString& what) {
    return QStringLiteral("Тревога: ") + what;
}

QString allClear(const QString& what) {
    return QStringLiteral("Снова в порядке: ") + what;
}

QString moment(const QDateTime& at) {
    return at.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString gateText(const QString& gate) {
    if (gate == QLatin1String("in"))
        return QStringLiteral("въезд");
    if (gate == QLatin1String("out"))
        return QStringLiteral("выезд");
    return QStringLiteral("пульт");
}

}  // namespace

bool diskSpaceLow(qint64 freeBytes, qint64 totalBytes) {
    // Unknown sizes never count as low, so diskSeen treats them as fine and clears any pending
    // disk condition.
    if (totalBytes <= 0 || freeBytes < 0)
        return false;  // nothing known
    // freeBytes * 20 < totalBytes means under 5 % free. With 500 GB total and 20 GB free, 400 GB <
    // 500 GB, so it is low. With 10 GB total and 0.9 GB free, 18 GB is not under 10 GB, but 0.9 GB
    // is under the gigabyte floor, so it is low too.
    return freeBytes * 20 < totalBytes || freeBytes < kGigabyte;
}

QString alertKindName(AlertKind kind) {
    switch (kind) {
        case AlertKind::Printer:
            return QStringLiteral("printer");
        case AlertKind::Server:
            return QStringLiteral("server");
        case AlertKind::Backup:
            return QStringLiteral("backup");
        case AlertKind::Disk:
            return QStringLiteral("disk");
        case AlertKind::Restart:
            return QStringLiteral("restart");
        case AlertKind::Site:
            return QStringLiteral("site");
        case AlertKind::Shift:
            return QStringLiteral("shift");
        case AlertKind::Passage:
            return QStringLiteral("passage");
        case AlertKind::Emergency:
            return QStringLiteral("emergency");
    }
    // Reached only for a value outside the enumerators, such as an int cast to AlertKind.
    return QStringLiteral("alert");
}

// Keyed by the kind's int value. On success it records now at once, so a caller that gets true
// must send its mail. The all-clears of fineAgain never pass through here.
bool AlertRules::mayTell(AlertKind kind, const QDateTime& now) {
    const auto last = lastTold_.constFind(int(kind));
    // A last time later than now (negative secsTo, as after the clock is set back) does not block.
    // With repeatSeconds 3600 and a last alert at 10:00, a call at 10:59:59 (3599 s) is refused
    // and one at 11:00 is allowed.
    if (last != lastTold_.cend() && last->secsTo(now) < limits_.repeatSeconds && last->secsTo(now) >= 0)
        return false;
    lastTold_.insert(int(kind), now);
    return true;
}

// While mayTell refuses, told stays false, so the same condition is retried on each later look.
// Once told, it returns false until fineAgain resets it. Printer example, limit 120 s: not ready
// at 10:00 sets since; 10:01 gives 60 < 120, false; 10:02 asks mayTell.
bool AlertRules::stillWrong(Lasting& condition, AlertKind kind, qint64 limitSeconds, const QDateTime& now) {
    if (!condition.since.isValid())
        condition.since = now;
    if (condition.told || condition.since.secsTo(now) < limitSeconds)
        return false;
    // Kept quiet within the hour of the last alert of its kind: asked again at the next look.
    condition.told = mayTell(kind, now);
    return condition.told;
}

// Resets since to invalid and told to false, and returns whether an alert had gone out. A
// condition cleared before it was told therefore ends silently.
bool AlertRules::fineAgain(Lasting& condition) {
    const bool told = condition.told;
    condition = Lasting{};
    return told;
}

std::optional<AlertMail> AlertRules::printerSeen(bool ready, const QString& stateText, const QDateTime& now) {
    if (ready) {
        if (!fineAgain(printer_))
            return std::nullopt;
        return AlertMail{AlertKind::Printer, true, allClear(QStringLiteral("принтер готов")),
                         QStringLiteral("Принтер снова готов (%1).").arg(moment(now))};
    }
    // The moment the trouble began, for the body. On the first bad look it equals now, the same
    // value stillWrong stores.
    const QDateTime since = printer_.since.isValid() ? printer_.since : now;
    if (!stillWrong(printer_, AlertKind::Printer, limits_.printerSeconds, now))
        return std::nullopt;
    return AlertMail{AlertKind::Printer, false, alert(QStringLiteral("принтер: ") + stateText),
                     QStringLiteral("Принтер не готов с %1: %2.\nТалоны не печатаются; проверьте бумагу и "
                                    "принтер.")
                         .arg(moment(since), stateText)};
}

std::optional<AlertMail> AlertRules::serverSeen(bool answers, const QString& where, const QDateTime& now) {
    if (answers) {
        if (!fineAgain(server_))
            return std::nullopt;
        return AlertMail{
            AlertKind::Server, true, allClear(QStringLiteral("сервер базы данных отвечает")),
            QStringLiteral("Сервер базы данных %1 снова отвечает (%2).").arg(where, moment(now))};
    }
    const QDateTime since = server_.since.isValid() ? server_.since : now;
    if (!stillWrong(server_, AlertKind::Server, limits_.serverSeconds, now))
        return std::nullopt;
    return AlertMail{AlertKind::Server, false, alert(QStringLiteral("сервер базы данных не отвечает")),
                     QStringLiteral("Сервер базы данных %1 не отвечает с %2.\nВорота не могут записывать "
                                    "визиты; проверьте сервер и сеть.")
                         .arg(where, moment(since))};
}

std::optional<AlertMail> AlertRules::diskSeen(const QString& folder, qint64 freeBytes, qint64 totalBytes,
                                              const QDateTime& now) {
    if (!diskSpaceLow(freeBytes, totalBytes)) {
        // The result is dropped on purpose of the code path: no disk all-clear is ever mailed,
        // even after a disk alert.
        fineAgain(disk_);  // nothing to tell: the owner made room
        return std::nullopt;
    }
    // A limit of 0 tells at the first low look; only the hourly mayTell limit holds it back.
    if (!stillWrong(disk_, AlertKind::Disk, 0, now))
        return std::nullopt;
    // Sizes are shown using the Russian locale's formatting of data sizes.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    return AlertMail{
        AlertKind::Disk, false, alert(QStringLiteral("мало места на диске")),
        QStringLiteral("На диске папки %1 свободно %2 из %3.\nКогда место кончится, визиты "
                       "не будут записываться; удалите старые отчёты или файлы.")
            .arg(folder, russian.formattedDataSize(freeBytes), russian.formattedDataSize(totalBytes))};
}

std::optional<AlertMail> AlertRules::backupFailed(const QString& why, const QDateTime& now) {
    // An event has no lasting state. A second failure within the hour is dropped, not saved for
    // later.
    if (!mayTell(AlertKind::Backup, now))
        return std::nullopt;
    return AlertMail{
        AlertKind::Backup, false, alert(QStringLiteral("копия базы данных не сделана")),
        QStringLiteral("Ежедневная копия базы данных не сделана (%1): %2").arg(moment(now), why)};
}

std::optional<AlertMail> AlertRules::restartedAfterUncleanStop(const QString& gate, const QDateTime& now) {
    if (!mayTell(AlertKind::Restart, now))
        return std::nullopt;
    return AlertMail{AlertKind::Restart, false,
                     alert(QStringLiteral("программа запущена заново после сбоя (%1)").arg(gateText(gate))),
                     QStringLiteral("Программа (%1) запущена %2 после работы, которая не закончилась как "
                                    "положено: сбой, принудительная остановка или отключение питания.")
                         .arg(gateText(gate), moment(now))};
}

std::optional<AlertMail> AlertRules::shiftClosed(qint64 shift, const QString& cashier, Money expected,
                                                 Money counted, Money limit, const QDateTime& now) {
    // The sign of difference tells shortage from surplus, and size is its absolute value.
    const Money difference = counted - expected;
    const Money size = difference.isNegative() ? Money() - difference : difference;
    // A limit of zero or less tells nothing. A difference equal to the limit is not told. Example:
    // expected 10000, counted 9850, limit 100 gives difference −150 and size 150 > 100, so a
    // shortage of 150 is told.
    if (limit <= Money() || size <= limit)
        return std::nullopt;
    const QString kind = difference.isNegative() ? QStringLiteral("недостача") : QStringLiteral("излишек");
    return AlertMail{
        AlertKind::Shift, false,
        alert(QStringLiteral("%1 %2 руб. при закрытии смены").arg(kind, size.toText())),
        QStringLiteral("Смена № %1 (кассир %2) закрыта %3.\nДолжно быть в кассе: %4 руб.\n"
                       "Пересчитано: %5 руб.\nРасхождение: %6%7 руб. (%8; порог оповещения %9 руб.)")
            .arg(shift)
            .arg(cashier, moment(now), expected.toText(), counted.toText(),
                 difference.isNegative() ? QString() : QStringLiteral("+"), difference.toText(), kind,
                 limit.toText())};
}

std::optional<AlertMail> AlertRules::carWithoutTicket(const QString& gate, const QDateTime& passedAt,
                                                      const QDateTime& now) {
    // Every car is counted even while the mail is held back. Only the latest car's gate and time
    // are kept for the body.
    ++carsUntold_;
    lastCarUntold_ = QStringLiteral("%1, %2").arg(gateText(gate),
                                                  passedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    return carsWithoutTicketDue(now);
}

std::optional<AlertMail> AlertRules::carsWithoutTicketDue(const QDateTime& now) {
    if (carsUntold_ == 0)
        return std::nullopt;
    // Example: mail sent at 10:00, cars at 10:03 and 10:07 make the count 2. The first call at or
    // after 10:10 (600 s) sends "(2)". A carsTold_ later than now does not block.
    if (carsTold_.isValid() && carsTold_.secsTo(now) < kPassageMailSeconds && carsTold_.secsTo(now) >= 0)
        return std::nullopt;
    AlertMail mail{AlertKind::Passage, false,
                   alert(QStringLiteral("проезд без талона (%1)").arg(carsUntold_)),
                   QStringLiteral("Машин без талона через шлагбаум: %1 (последняя: %2).\n"
                                  "Машина без талона — это проезд по петле без открытия по талону, оплате "
                                  "или кнопке сотрудника, или вторая машина на одно открытие.")
                       .arg(carsUntold_)
                       .arg(lastCarUntold_)};
    // Reset only after the text has taken the count. carsTold_ then opens the next ten-minute
    // window.
    carsUntold_ = 0;
    carsTold_ = now;
    return mail;
}

// Static and unlimited: never returns nullopt.
std::optional<AlertMail> AlertRules::emergencyOpened(const QString& gate, const QDateTime& at) {
    return AlertMail{
        AlertKind::Emergency, false, alert(QStringLiteral("аварийное открытие шлагбаума")),
        QStringLiteral("Шлагбаум (%1) открыт аварийным входом %2.").arg(gateText(gate), moment(at))};
}

std::optional<AlertMail> AlertRules::siteSeen(const QString& site, bool streaming,
                                              const QDateTime& lastContact, const QDateTime& now) {
    // operator[] creates a fine entry the first time a site is seen, even when it is streaming.
    Lasting& condition = sites_[site];
    if (streaming) {
        if (!fineAgain(condition))
            return std::nullopt;
        return AlertMail{
            AlertKind::Site, true, allClear(QStringLiteral("сайт %1 на связи").arg(site)),
            QStringLiteral("Данные сайта %1 снова поступают в головной офис (%2).").arg(site, moment(now))};
    }
    // Since the site was last heard of, when that is known: a head office started after the site
    // went away does not wait another hour.
    if (!condition.since.isValid())
        condition.since = lastContact.isValid() && lastContact <= now ? lastContact : now;
    if (condition.told || condition.since.secsTo(now) < limits_.siteSeconds)
        return std::nullopt;
    // The limit is per site through siteTold_, not per kind through mayTell, so one silent site
    // never holds back another.
    const auto last = siteTold_.constFind(site);
    if (last != siteTold_.cend() && last->secsTo(now) >= 0 && last->secsTo(now) < limits_.repeatSeconds)
        return std::nullopt;
    siteTold_.insert(site, now);
    // told is set only when the mail goes out. A look refused by the repeat limit leaves it false,
    // so a later look tries again.
    condition.told = true;
    return AlertMail{
        AlertKind::Site, false, alert(QStringLiteral("сайт %1 не на связи").arg(site)),
        QStringLiteral("Данные сайта %1 не поступают в головной офис с %2.\nВорота сайта работают и "
                       "без головного офиса, данные придут, когда связь вернётся; проверьте сеть "
                       "и сервер сайта (lavena --chain-list).")
            .arg(site, moment(condition.since))};
}

}  // namespace lavena
