/*
 * Sets the machine's clock from a time server without blocking. sync() notes a repeat press,
 * leaves the clock to a system time keeper, or fetches the time on a background task. The result
 * is handled back on this object, where set() applies it through the environment's clock setter
 * and reports what came of it. asking_ and askAgain_ keep at most one question running; a press
 * during it is answered by a single fresh sync once it ends. tell() keeps the last text for
 * state() and signals it.
 */
#include "site/clocksync.h"

#include "io/background.h"
#include "io/log.h"
#include "io/serveraddress.h"
#include "io/timeprotocol.h"
#include "site/environment.h"
#include "site/sitesettings.h"

namespace lavena {

ClockSync::ClockSync(const SiteSettings& settings, const SiteEnvironment& environment, QObject* parent)
    : QObject(parent), settings_(settings), environment_(environment) {}

void ClockSync::tell(const QString& text) {
    state_ = text;
    emit stateChanged(text);
}

ClockSync::~ClockSync() {
    // Waiting here keeps the background fetch and its completion, which uses this object, from
    // outliving it.
    question_.waitForFinished();  // bounded by the time protocol's own time limits
}

void ClockSync::sync() {
    if (asking_) {
        // Start-up's own question to a server that does not answer can take seconds: a press of
        // the button meanwhile is neither lost nor silent.
        askAgain_ = true;
        tell(QStringLiteral("Запрос времени уже идёт…"));
        return;
    }
    // A keeper's name means a system service owns the clock, so nothing is asked.
    if (const std::optional<QString> keeper =
            environment_.timeKeeper ? environment_.timeKeeper() : std::nullopt) {
        Log::line(QStringLiteral("clock not set: the system keeps its time itself (%1)").arg(*keeper));
        tell(QStringLiteral("Часы ведёт система (%1)").arg(*keeper));
        return;
    }
    QString host;
    int port = 0;
    parseServer(settings_.timeServer(), QString::fromLatin1(kDefaultTimeServer), kTimeProtocolPort, &host,
                &port);
    struct Answer {
        QDateTime utc;
        QString failure;
    };
    asking_ = true;
    question_ = QFuture<void>(runInBackground(
        this,
        [fetch = environment_.fetchTime, host, port]() {
            Answer answer;
            try {
                answer.utc = fetch ? fetch(host, port) : fetchServerTime(host, port);
            } catch (const std::exception& e) {
                // A failure becomes text inside the task, so the completion always runs and
                // asking_ is always cleared.
                answer.failure = QString::fromUtf8(e.what());
            }
            return answer;
        },
        [this, host, port](const Answer& answer) {
            // Cleared before the re-sync below, which would otherwise be turned away as busy.
            asking_ = false;
            if (!answer.failure.isEmpty()) {
                Log::line(QStringLiteral("clock not set: ") + answer.failure);
                tell(QStringLiteral("Часы не установлены: сервер времени не ответил"));
            } else {
                set(host, port, answer.utc);
            }
            if (askAgain_) {
                askAgain_ = false;
                // The fresh sync reads the settings again, so a server changed meanwhile is the
                // one asked.
                sync();
            }
        }));
}

void ClockSync::set(const QString& host, int port, const QDateTime& utc) {
    const QString from = host + QLatin1Char(':') + QString::number(port);
    // Without a setter this is only logged, and the state staff see stays as it was.
    if (!environment_.clockSetter) {
        Log::line(QStringLiteral("clock not set: no clock setter"));
        return;
    }
    const ClockSetting setting = environment_.clockSetter->setUtc(utc);
    const QString served = utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    if (setting == ClockSetting::Set) {
        Log::line(QStringLiteral("clock set from ") + from + QStringLiteral(" to ") +
                  utc.toLocalTime().toString(Qt::ISODate));
        tell(QStringLiteral("Часы установлены по %1: %2").arg(host, served));
        return;
    }
    Log::line(QStringLiteral("clock not set: ") + environment_.clockSetter->lastRefusal() +
              QStringLiteral(", server ") + from);
    // Any outcome other than Set or TooFar is reported as the system refusing the change.
    tell(setting == ClockSetting::TooFar
             ? QStringLiteral("Часы не установлены: время сервера %1 (%2) отличается от часов компьютера "
                              "больше чем на сутки")
                   .arg(host, served)
             : QStringLiteral("Часы не установлены: система не разрешает программе менять время"));
}

}  // namespace lavena
