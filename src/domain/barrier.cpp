// Barriers and vehicle loops: the stored names of gates and causes, the day's counts, and a gate's
// barrier settings read from their texts.

#include "domain/barrier.h"

#include <array>

namespace lavena {

namespace {

// Pairs each cause with its stored name and its Russian text. kCauses is the one table read in
// both directions.
struct CauseNames {
    OpeningCause cause;
    const char* name;
    const char* text;
};

// One entry per OpeningCause enumerator. A cause missing from it would get an empty name and text.
const std::array<CauseNames, 5> kCauses{{
    {OpeningCause::Ticket, "ticket", "талон"},
    {OpeningCause::Payment, "payment", "оплата"},
    {OpeningCause::Free, "free", "бесплатный выезд"},
    {OpeningCause::Staff, "staff", "сотрудник"},
    {OpeningCause::Emergency, "emergency", "аварийное открытие"},
}};

// A whole number within the bounds, or none.
std::optional<int> numberWithin(const QString& text, int least, int most) {
    bool ok = false;
    // The text is trimmed first. Empty text, other characters or a number beyond int make ok
    // false. Both bounds are inclusive.
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < least || n > most)
        return std::nullopt;
    return n;
}

}  // namespace

QString barrierGateName(BarrierGate gate) {
    return gate == BarrierGate::In ? QStringLiteral("in") : QStringLiteral("out");
}

// Exact, case-sensitive match: "IN" gives none.
std::optional<BarrierGate> barrierGateNamed(const QString& name) {
    if (name == QLatin1String("in"))
        return BarrierGate::In;
    if (name == QLatin1String("out"))
        return BarrierGate::Out;
    return std::nullopt;
}

QString barrierGateText(BarrierGate gate) {
    return gate == BarrierGate::In ? QStringLiteral("въезд") : QStringLiteral("выезд");
}

QString openingCauseName(OpeningCause cause) {
    for (const auto& c : kCauses)
        if (c.cause == cause)
            return QLatin1String(c.name);
    // Empty for a cause not in the table.
    return {};
}

std::optional<OpeningCause> openingCauseNamed(const QString& name) {
    for (const auto& c : kCauses)
        if (name == QLatin1String(c.name))
            return c.cause;
    return std::nullopt;
}

QString openingCauseText(OpeningCause cause) {
    for (const auto& c : kCauses)
        if (c.cause == cause)
            return QString::fromUtf8(c.text);
    return {};
}

// Counts only openings that took their pulse. Failed openings and passages stay apart, which is
// why isEmpty checks them as well.
int BarrierCounts::total() const {
    int n = 0;
    for (int count : openings)
        n += count;
    return n;
}

BarrierCounts& BarrierCounts::operator+=(const BarrierCounts& other) {
    // operator[] starts a cause that is absent on the left at zero before adding.
    for (auto it = other.openings.cbegin(); it != other.openings.cend(); ++it)
        openings[it.key()] += it.value();
    failedOpenings += other.failedOpenings;
    passages += other.passages;
    withoutTicket += other.withoutTicket;
    return *this;
}

QMap<QDate, BarrierCounts> barrierCountsByDay(const QVector<BarrierOpening>& openings,
                                              const QVector<Passage>& passages) {
    // Keyed by each row's local date. A day with passages but no openings still gets an entry, and
    // QMap keeps the days in date order.
    QMap<QDate, BarrierCounts> days;
    for (const auto& o : openings) {
        auto& day = days[o.openedAt.date()];
        // A failed opening is counted once, with no cause.
        if (o.ok)
            ++day.openings[o.cause];
        else
            ++day.failedOpenings;
    }
    for (const auto& p : passages) {
        auto& day = days[p.passedAt.date()];
        ++day.passages;
        // A passage with no barrierId counts as without a ticket.
        if (p.withoutTicket())
            ++day.withoutTicket;
    }
    return days;
}

// Keeps the trimmed text in d.text. why is written only on failure, and only when not null. The
// prefixes are case-sensitive.
std::optional<ModbusDevice> ModbusDevice::parse(const QString& written, QString* why) {
    const QString text = written.trimmed();
    ModbusDevice d;
    d.text = text;
    auto fail = [&](const QString& message) -> std::optional<ModbusDevice> {
        if (why)
            *why = message;
        return std::nullopt;
    };
    if (text.startsWith(QLatin1String("tcp:"))) {
        d.kind = Tcp;
        const QString rest = text.mid(4);
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0)
            return fail(QStringLiteral("«%1»: ожидается tcp:адрес:порт").arg(text));
        d.host = rest.left(colon);
        const auto port = numberWithin(rest.mid(colon + 1), 1, 65535);
        if (!port)
            return fail(QStringLiteral("«%1»: порт — число от 1 до 65535").arg(text));
        d.port = *port;
        return d;
    }
    if (text.startsWith(QLatin1String("rtu:"))) {
        d.kind = Rtu;
        // Needs exactly three parts. "rtu:/dev/ttyUSB0:9600:8N1" gives "/dev/ttyUSB0", "9600" and
        // "8N1", so a port name that contains a colon is refused.
        const QStringList parts = text.mid(4).split(QLatin1Char(':'));
        if (parts.size() != 3 || parts[0].isEmpty())
            return fail(QStringLiteral("«%1»: ожидается rtu:порт:скорость:8N1").arg(text));
        d.serialPort = parts[0];
        const auto baud = numberWithin(parts[1], 1200, 921600);
        if (!baud)
            return fail(QStringLiteral("«%1»: скорость — число от 1200 до 921600").arg(text));
        d.baud = *baud;
        // Upper-casing accepts "8n1" and stores parity as 'N'. Data bits 5–8, parity N, E or O,
        // stop bits 1 or 2.
        const QString frame = parts[2].toUpper();
        if (frame.size() != 3 || !QStringLiteral("5678").contains(frame[0]) ||
            !QStringLiteral("NEO").contains(frame[1]) || !QStringLiteral("12").contains(frame[2]))
            return fail(QStringLiteral("«%1»: формат байта — например 8N1, 8E1, 7O2").arg(text));
        d.dataBits = frame[0].digitValue();
        d.parity = frame[1];
        d.stopBits = frame[2].digitValue();
        return d;
    }
    return fail(QStringLiteral("«%1»: ожидается tcp:адрес:порт или rtu:порт:скорость:8N1").arg(text));
}

BarrierSettings barrierSettingsOf(const QString& section, const BarrierSettingsText& text,
                                  QStringList* problems) {
    BarrierSettings s;
    // An empty device means no barrier: defaults are returned, no problems are reported and no
    // other key is checked.
    if (text.device.trimmed().isEmpty())
        return s;
    // Problems are gathered here and passed to *problems only at the end, so one bad key is
    // reported together with all the others.
    QStringList found;
    auto say = [&](const QString& key, const QString& what) {
        found << QStringLiteral("[%1] %2: %3").arg(section, key, what);
    };
    QString why;
    const auto device = ModbusDevice::parse(text.device, &why);
    if (!device)
        say(QStringLiteral("device"), why);
    // A number that is written must be right; one that is not written takes its default.
    auto number = [&](const QString& key, const QString& written, int least, int most, int fallback) {
        if (written.trimmed().isEmpty())
            return fallback;
        const auto n = numberWithin(written, least, most);
        if (!n) {
            say(key,
                QStringLiteral("«%1» — нужно целое от %2 до %3").arg(written.trimmed()).arg(least).arg(most));
            return fallback;
        }
        return *n;
    };
    // An empty input is simply absent, not a problem. A bad one is recorded and also gives no
    // input.
    auto input = [&](const QString& key, const QString& written) -> std::optional<int> {
        if (written.trimmed().isEmpty())
            return std::nullopt;
        const auto n = numberWithin(written, 0, 65535);
        if (!n)
            say(key, QStringLiteral("«%1» — нужен номер входа от 0 до 65535").arg(written.trimmed()));
        return n;
    };
    // 1–247 is the Modbus unit address range; the default is 1.
    s.unit = number(QStringLiteral("unit"), text.unit, 1, 247, 1);
    // open_coil alone is required: when it is empty, that is a problem, although its field
    // defaults to 0.
    if (text.openCoil.trimmed().isEmpty())
        say(QStringLiteral("open_coil"), QStringLiteral("не задан номер реле открытия"));
    else
        s.openCoil = number(QStringLiteral("open_coil"), text.openCoil, 0, 65535, 0);
    // 100–5000 ms, default 500.
    s.pulseMs = number(QStringLiteral("pulse_ms"), text.pulseMs, BarrierSettings::kShortestPulseMs,
                       BarrierSettings::kLongestPulseMs, BarrierSettings::kDefaultPulseMs);
    s.loopInput = input(QStringLiteral("loop_input"), text.loopInput);
    s.emergencyInput = input(QStringLiteral("emergency_input"), text.emergencyInput);
    // 1–3600 s, default 120.
    s.passageSeconds = number(QStringLiteral("passage_seconds"), text.passageSeconds, 1, 3600,
                              BarrierSettings::kDefaultPassageSeconds);
    // Any single problem throws all settings away. The result has no device, so present() is
    // false.
    if (!found.isEmpty()) {
        if (problems)
            *problems << found;
        return BarrierSettings{};  // runs as without a barrier
    }
    // The device is set only when nothing failed, so a result with a device has every value
    // checked.
    s.device = device;
    return s;
}

}  // namespace lavena
