// Which observations of the printer, the database server, the disk and the program's own runs become
// alert mails, and how often.

#include <QTest>

#include "domain/alerts.h"

using namespace lavena;

namespace {

// A fixed starting moment. Every observation is an offset in seconds from it, and the mail bodies
// print it back as the moment a condition began.
const QDateTime kStart(QDate(2026, 12, 12), QTime(10, 0, 0));

// Feeds "second:ok" / "second:bad" observations of one lasting condition in; says which mails came
// out, as "alert@second" and "clear@second".
QString mailsOf(const QString& kind, const QString& steps) {
    // A fresh AlertRules per call, so no data row sees another row's history.
    AlertRules rules;
    QStringList out;
    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qint64 second = step.section(QLatin1Char(':'), 0, 0).toLongLong();
        // Anything after the colon other than "ok" counts as a bad observation.
        const bool fine = step.section(QLatin1Char(':'), 1) == QLatin1String("ok");
        const QDateTime now = kStart.addSecs(second);
        // The kind picks the rule: "printer" and "site" by name, anything else the server. The
        // site is fed no last-heard moment.
        const std::optional<AlertMail> mail =
            kind == QLatin1String("printer") ? rules.printerSeen(fine, QStringLiteral("Нет бумаги"), now)
            : kind == QLatin1String("site") ? rules.siteSeen(QStringLiteral("north"), fine, {}, now)
                                            : rules.serverSeen(fine, QStringLiteral("db:5432"), now);
        // Only observations that yield a mail leave a mark, so an empty result means nothing was
        // sent.
        if (mail)
            out << (mail->allClear ? QStringLiteral("clear@") : QStringLiteral("alert@")) +
                       QString::number(second);
    }
    return out.join(QLatin1Char(' '));
}

}  // namespace

class AlertsTest : public QObject {
    Q_OBJECT
private slots:
    void lastingConditions_data();
    void lastingConditions();
    void whatTheMailsSay();
    void eventsAtMostHourly();
    void diskSpace_data();
    void diskSpace();
    void lowDiskToldOncePerEpisode();
    void shiftDifferences_data();
    void shiftDifferences();
};

void AlertsTest::lastingConditions_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("mails");
    // The printer is told only after two minutes of trouble. Trouble starts at 0, the sighting at
    // 119 s is still short, and the ok at 150 ends it unreported.
    QTest::newRow("printer: a short stop is not told") << "printer"
                                                       << "0:bad 60:bad 119:bad 150:ok"
                                                       << "";
    QTest::newRow("printer: two minutes, told once, then its end")
        << "printer"
        << "0:bad 60:bad 120:bad 180:bad 3000:bad 3100:ok"
        << "alert@120 clear@3100";
    QTest::newRow("printer: fine all along") << "printer"
                                             << "0:ok 60:ok 600:ok"
                                             << "";
    // After an alert at 120 and a clear at 130, the new trouble from 200 falls within an hour of
    // that alert, so it is not told and neither is its end at 500.
    QTest::newRow("printer: back within the hour is not told again, nor its end")
        << "printer"
        << "0:bad 120:bad 130:ok 200:bad 400:bad 500:ok"
        << "alert@120 clear@130";
    // The next alert comes at 3720, one hour after the alert at 120, even though the trouble from
    // 3000 had already lasted two minutes at 3600.
    QTest::newRow("printer: back after the hour is told again")
        << "printer"
        << "0:bad 120:bad 130:ok 3000:bad 3600:bad 3720:bad 3800:bad 3900:ok"
        << "alert@120 clear@130 alert@3720 clear@3900";
    // Trouble lasting from 200 through 3800 is told once the hour since the alert at 120 is over,
    // at 3720.
    QTest::newRow("printer: still wrong after a quiet hour is told once the hour is over")
        << "printer"
        << "0:bad 120:bad 130:ok 200:bad 400:bad 3700:bad 3720:bad 3800:bad 3900:ok"
        << "alert@120 clear@130 alert@3720 clear@3900";
    // The server's threshold is one minute: 59 s is not enough, 60 s is.
    QTest::newRow("server: one minute") << "server"
                                        << "0:bad 59:bad 60:bad 61:bad 90:ok"
                                        << "alert@60 clear@90";
    // A site is told after an hour without its data, so at 3600 and not at 3599.
    QTest::newRow("site: an hour without its data, told once, then its return")
        << "site"
        << "0:bad 3599:bad 3600:bad 3700:bad 3800:ok"
        << "alert@3600 clear@3800";
    QTest::newRow("site: back within the hour is not told") << "site"
                                                            << "0:bad 3000:bad 3100:ok 3200:ok"
                                                            << "";
    // Each ok starts the count again, so stretches of 30 and 40 seconds never reach the minute.
    QTest::newRow("server: never seen wrong long enough") << "server"
                                                          << "0:bad 30:ok 40:bad 80:ok"
                                                          << "";
}

void AlertsTest::lastingConditions() {
    QFETCH(QString, kind);
    QFETCH(QString, steps);
    QFETCH(QString, mails);
    QCOMPARE(mailsOf(kind, steps), mails);
}

void AlertsTest::whatTheMailsSay() {
    AlertRules rules;
    // A first bad sighting only starts the clock.
    QVERIFY(!rules.printerSeen(false, QStringLiteral("Замятие бумаги"), kStart));
    // At 125 s after the first sighting the two minutes are over. The body dates the trouble from
    // that first sighting, not from this moment.
    const AlertMail printer =
        *rules.printerSeen(false, QStringLiteral("Замятие бумаги"), kStart.addSecs(125));
    QCOMPARE(printer.subject, QStringLiteral("Тревога: принтер: Замятие бумаги"));
    QVERIFY2(printer.body.contains(QStringLiteral("с 12.12.2026 10:00: Замятие бумаги")),
             qPrintable(printer.body));
    // The following good sighting yields the all-clear mail.
    QCOMPARE(rules.printerSeen(true, {}, kStart.addSecs(300))->subject,
             QStringLiteral("Снова в порядке: принтер готов"));

    rules.serverSeen(false, QStringLiteral("192.168.1.10:5432"), kStart);
    // A server seen down for exactly 60 s yields an alert of kind Server whose body names the
    // address it was given.
    const AlertMail server =
        *rules.serverSeen(false, QStringLiteral("192.168.1.10:5432"), kStart.addSecs(60));
    QCOMPARE(server.kind, AlertKind::Server);
    QVERIFY(server.subject.startsWith(QStringLiteral("Тревога: ")));
    QVERIFY(server.body.contains(QStringLiteral("192.168.1.10:5432")));

    // A restart after an unclean stop and a failed backup are single events, told at once. The
    // restart subject names the gate, and the backup body ends with the reason given.
    const AlertMail restart = *rules.restartedAfterUncleanStop(QStringLiteral("out"), kStart);
    QCOMPARE(restart.subject, QStringLiteral("Тревога: программа запущена заново после сбоя (выезд)"));
    const AlertMail backup = *rules.backupFailed(QStringLiteral("disk full"), kStart);
    QVERIFY(backup.body.endsWith(QStringLiteral(": disk full")));

    // A site last heard of an hour before the head office looked is told at once, from that moment;
    // each site is told on its own.
    const AlertMail north = *rules.siteSeen(QStringLiteral("north"), false, kStart.addSecs(-3600), kStart);
    QCOMPARE(north.subject, QStringLiteral("Тревога: сайт north не на связи"));
    QVERIFY2(north.body.contains(QStringLiteral("не поступают в головной офис с 12.12.2026 09:00")),
             qPrintable(north.body));
    // South is tracked apart from north, so its first sighting is told too, while north's second
    // sighting 60 s later is not.
    QVERIFY(rules.siteSeen(QStringLiteral("south"), false, kStart.addSecs(-4000), kStart));
    QVERIFY(!rules.siteSeen(QStringLiteral("north"), false, kStart.addSecs(-3600), kStart.addSecs(60)));
}

void AlertsTest::eventsAtMostHourly() {
    AlertRules rules;
    // Events of one kind are told at most once an hour, whatever their text: 3599 s after the
    // first is silent, and 3600 s is told again.
    QVERIFY(rules.backupFailed(QStringLiteral("a"), kStart));
    QVERIFY(!rules.backupFailed(QStringLiteral("b"), kStart.addSecs(3599)));
    QVERIFY(rules.backupFailed(QStringLiteral("c"), kStart.addSecs(3600)));
    // Kinds are counted apart.
    QVERIFY(rules.restartedAfterUncleanStop(QStringLiteral("in"), kStart.addSecs(3600)));
    // A clock set back does not silence a kind for good.
    QVERIFY(rules.backupFailed(QStringLiteral("d"), kStart.addSecs(-86400)));
}

void AlertsTest::diskSpace_data() {
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<bool>("low");
    // These are binary gigabytes. The rows make free space low below 5 % of the disk or below 1
    // GB: 49 of 1000 GB is low, and so is a byte short of 1 GB on an 8 GB disk, though that is
    // 12.5 %. A free value of -1 on a total of 0, meaning nothing is known, is never low.
    const qint64 gb = 1024LL * 1024 * 1024;
    QTest::newRow("half free") << 50 * gb << 100 * gb << false;
    QTest::newRow("5 % of a large disk is plenty") << 50 * gb << 1000 * gb << false;
    QTest::newRow("under 5 %") << 49 * gb << 1000 * gb << true;
    QTest::newRow("under 1 GB of a small disk") << gb - 1 << 8 * gb << true;
    QTest::newRow("exactly 1 GB of a small disk") << gb << 8 * gb << false;
    QTest::newRow("nothing known") << qint64(-1) << qint64(0) << false;
}

void AlertsTest::diskSpace() {
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, totalBytes);
    QFETCH(bool, low);
    QCOMPARE(diskSpaceLow(freeBytes, totalBytes), low);
}

void AlertsTest::lowDiskToldOncePerEpisode() {
    const qint64 gb = 1024LL * 1024 * 1024;
    AlertRules rules;
    // Half a gigabyte of 20 is 2.5 % and below 1 GB, so the first sighting is told at once.
    QVERIFY(rules.diskSeen(QStringLiteral("/var/lib/lavena"), gb / 2, 20 * gb, kStart));
    // Two hours later the same low episode is not told again, unlike the hourly events.
    QVERIFY(!rules.diskSeen(QStringLiteral("/var/lib/lavena"), gb / 2, 20 * gb, kStart.addSecs(7200)));
    // Room made, then filled again after the hour: told again; no mail for the room made.
    QVERIFY(!rules.diskSeen(QStringLiteral("/var/lib/lavena"), 10 * gb, 20 * gb, kStart.addSecs(7300)));
    // Running low again after room was made starts a new episode, more than an hour after the
    // first mail, so it is told.
    QVERIFY(rules.diskSeen(QStringLiteral("/var/lib/lavena"), gb / 2, 20 * gb, kStart.addSecs(7400)));
}

void AlertsTest::shiftDifferences_data() {
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("counted");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("subject");  // empty: no mail
    // The difference is expected minus counted: 1500 − 1349.5 is 150.5 short, beyond the limit of
    // 100, and the amount is printed with a decimal comma.
    QTest::newRow("short beyond the limit") << "1500"
                                            << "1349.5"
                                            << "100"
                                            << "недостача 150,5 руб.";
    QTest::newRow("over beyond the limit") << "1500"
                                           << "1700"
                                           << "100"
                                           << "излишек 200 руб.";
    // Only a difference strictly greater than the limit is told: 100 is not, 100.01 is.
    QTest::newRow("exactly the limit is not told") << "1500"
                                                   << "1400"
                                                   << "100"
                                                   << "";
    QTest::newRow("a kopeck beyond it is") << "1500"
                                           << "1399.99"
                                           << "100"
                                           << "недостача 100,01 руб.";
    QTest::newRow("no difference") << "0"
                                   << "0"
                                   << "100"
                                   << "";
    // A limit of 0 turns the mail off, even with the whole 1500 missing.
    QTest::newRow("limit 0 tells none") << "1500"
                                        << "0"
                                        << "0"
                                        << "";
}

void AlertsTest::shiftDifferences() {
    QFETCH(QString, expected);
    QFETCH(QString, counted);
    QFETCH(QString, limit);
    QFETCH(QString, subject);
    // The Russian default locale gives the decimal comma in the subject, while the data's dotted
    // amounts are parsed with the C locale; the lambda dereferences the parse result, taking
    // success for granted.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const auto rub = [](const QString& t) { return *Money::parse(t, QLocale::c()); };
    const QDateTime now(QDate(2026, 12, 17), QTime(21, 5, 0));
    // Each shift is told: two in a row are two mails.
    for (int shift = 1; shift <= 2; ++shift) {
        const std::optional<AlertMail> mail = AlertRules::shiftClosed(
            shift, QStringLiteral("Анна"), rub(expected), rub(counted), rub(limit), now);
        QCOMPARE(mail.has_value(), !subject.isEmpty());
        if (!mail)
            continue;
        QVERIFY2(mail->subject.contains(subject), qPrintable(mail->subject));
        // The body names the shift number and the cashier, and states the expected amount as
        // Money's toText renders it.
        QVERIFY2(mail->body.contains(QStringLiteral("Смена № %1 (кассир Анна)").arg(shift)),
                 qPrintable(mail->body));
        QVERIFY2(mail->body.contains(QStringLiteral("Должно быть в кассе: ") + rub(expected).toText()),
                 qPrintable(mail->body));
    }
}

QTEST_MAIN(AlertsTest)
#include "test_alerts.moc"
