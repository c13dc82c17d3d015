#include "site/sitesettings.h"

#include <algorithm>
#include <limits>

#include "domain/texts.h"
#include "io/serveraddress.h"

namespace lavena {

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// The settings about customers, read at the moment of use: the bonus for regulars ([loyalty]) and
// how long phone numbers are kept ([phones]).
const QString kLoyalty = QStringLiteral("loyalty");
const QString kPhones = QStringLiteral("phones");

// A barrier's keys in the file with their values, in the order they are written.
const QStringList kBarrierKeys = {QStringLiteral("device"),         QStringLiteral("unit"),
                                  QStringLiteral("open_coil"),      QStringLiteral("pulse_ms"),
                                  QStringLiteral("loop_input"),     QStringLiteral("emergency_input"),
                                  QStringLiteral("passage_seconds")};

QList<std::pair<QString, QString>> barrierKeys(const BarrierSettingsText& t) {
    const QStringList values = {t.device,    t.unit,           t.openCoil,      t.pulseMs,
                                t.loopInput, t.emergencyInput, t.passageSeconds};
    QList<std::pair<QString, QString>> keys;
    for (int i = 0; i < kBarrierKeys.size(); ++i)
        keys.append({kBarrierKeys[i], values[i]});
    return keys;
}

std::optional<int> wholeNumber(const QString& text) {
    const std::optional<qint64> n = parseWholeNumber(text.trimmed());
    if (!n || *n < INT32_MIN || *n > INT32_MAX)
        return std::nullopt;
    return int(*n);
}

// A missing section is the rule switched off; figures out of their ranges (a file edited by hand)
// switch it off too, so a customer is never given a bonus nobody chose.
LoyaltyRule readLoyaltyRule(const SettingsFile& settings) {
    // Asked at every exit: the five keys come from one look at the file.
    static const QStringList keys = {QStringLiteral("every"), QStringLiteral("days"), QStringLiteral("bonus"),
                                     QStringLiteral("kind"), QStringLiteral("onoff")};
    const QStringList values = settings.read_settings(kLoyalty, keys);
    const auto read = [&values](const char* key) { return values.at(keys.indexOf(QLatin1String(key))); };
    LoyaltyRule rule;
    // A figure that is missing keeps its default; one that is there but no number switches the
    // rule off like one out of its range.
    bool readable = true;
    const auto figure = [&](const char* key, int& into) {
        const QString text = read(key).trimmed();
        if (text.isEmpty())
            return;
        if (const std::optional<int> n = wholeNumber(text))
            into = *n;
        else
            readable = false;
    };
    figure("every", rule.every);
    figure("days", rule.days);
    figure("bonus", rule.bonus.value);
    const QString kind = read("kind").trimmed();
    if (const std::optional<BonusKind> known = bonusKindNamed(kind))
        rule.bonus.kind = *known;
    else if (!kind.isEmpty())
        rule.bonus.value = 0;  // a kind nobody knows: no bonus at all
    rule.on = read("onoff").trimmed() == QLatin1String("1") && readable && rule.isValid();
    return rule;
}

void writeLoyaltyRule(const SettingsFile& settings, const LoyaltyRule& rule) {
    const auto put = [&settings](const char* key, const QString& value) {
        settings.write_setting(kLoyalty, QString::fromLatin1(key), value);
    };
    put("every", QString::number(rule.every));
    put("days", QString::number(rule.days));
    put("kind", bonusKindName(rule.bonus.kind));
    put("bonus", QString::number(rule.bonus.value));
    // Last, so that a rule half written is never switched on.
    put("onoff", rule.on ? QStringLiteral("1") : QStringLiteral("0"));
}

int readPhoneKeepMonths(const SettingsFile& settings) {
    const std::optional<int> months =
        wholeNumber(settings.read_setting(kPhones, QStringLiteral("keep_months")));
    return months && *months >= 0 && *months <= kMaxPhoneKeepMonths ? *months : 0;
}

void writePhoneKeepMonths(const SettingsFile& settings, int months) {
    settings.write_setting(kPhones, QStringLiteral("keep_months"), QString::number(months));
}

// [db] server=host[:port] (port 5432 unless given), [db] name and [db] user ("lavena" unless given),
// [db] password; none when `server` is empty.
std::optional<DbServer> databaseServerIn(const SettingsFile& settings) {
    const auto read = [&settings](const char* key) {
        return trimBlanks(settings.read_setting(QStringLiteral("db"), QString::fromLatin1(key)));
    };
    const QString address = read("server");
    if (address.isEmpty())
        return std::nullopt;
    DbServer s;
    parseServer(address, QString(), 5432, &s.host, &s.port);
    s.name = read("name");
    if (s.name.isEmpty())
        s.name = QStringLiteral("lavena");
    s.user = read("user");
    if (s.user.isEmpty())
        s.user = QStringLiteral("lavena");
    // A password may begin or end with blanks: it is taken as written.
    s.password = settings.read_setting(QStringLiteral("db"), QStringLiteral("password"));
    return s;
}

}  // namespace

SiteSettings::SiteSettings(const QString& appDir, QObject* parent) : QObject(parent), file_(appDir) {}

int SiteSettings::fieldNumber(const QString& text, int minimum, int maximum) {
    const std::optional<qint64> n = parseWholeNumber(trimBlanks(text));
    if (!n)
        return minimum;
    return int(std::clamp<qint64>(*n, minimum, maximum));
}

int SiteSettings::fieldNumber(const QString& text) {
    // A field without a range takes any whole number of 32 bits; anything else is 0.
    const std::optional<qint64> n = parseWholeNumber(trimBlanks(text));
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return 0;
    return int(*n);
}

QStringList SiteSettings::load() {
    QStringList problems;
    QSignalBlocker quiet(this);  // one changed() for the whole file
    const auto read = [this](const char* section, const char* name) {
        return file_.read_setting(key(section), key(name));
    };
    // A key counts as present when its text is not empty; a missing one keeps the value.
    const auto ifPresent = [&read](const char* section, const char* name, auto&& apply) {
        const QString value = read(section, name);
        if (!value.isEmpty())
            apply(value);
    };

    // A stray byte that is not UTF-8 (a line typed in another editor) is replaced in its line only;
    // staff are told which line, since a name there no longer reads as written.
    const QList<int> notUtf8 = file_.linesNotUtf8();
    if (!notUtf8.isEmpty()) {
        QStringList lines;
        for (int line : notUtf8)
            lines << QString::number(line);
        problems << QStringLiteral("lavena.ini, строка %1: знаки не в UTF-8, заменены на «\uFFFD»")
                        .arg(lines.join(QStringLiteral(", ")));
    }
    ifPresent("spravka", "password2", [this](const QString& v) { setCertificateCode(trimBlanks(v)); });
    ifPresent("logo", "text", [this](const QString& v) { setLogoText(v); });
    // Free minutes count on every exit ticket: a value that is no number of them (below 0 it would
    // charge a customer for minutes never spent) takes the default, and says so.
    const QString intime = read("intime", "text");
    const std::optional<qint64> minutes = parseWholeNumber(trimBlanks(intime));
    if (intime.isEmpty()) {
        setFreeMinutes(kDefaultFreeMinutes);
    } else if (!minutes || *minutes < 0 || *minutes > kMostFreeMinutes) {
        setFreeMinutes(kDefaultFreeMinutes);
        problems << QStringLiteral("[intime] text «%1» не число бесплатных минут от 0 до %2; взято %3")
                        .arg(intime)
                        .arg(kMostFreeMinutes)
                        .arg(kDefaultFreeMinutes);
    } else {
        setFreeMinutes(int(*minutes));
    }
    ifPresent("print", "onoff", [this](const QString& v) { setPrintingEnabled(v == QLatin1String("1")); });
    ifPresent("db", "path", [this](const QString& v) { setDatabasePath(v); });
    ifPresent("login", "password", [this](const QString& v) { setCloseCode(v); });
    ifPresent("otchet", "password3", [this](const QString& v) { setReportCode(v); });
    ifPresent("vert", "value", [this](const QString& v) { setControlsOffsetField(fieldNumber(v)); });
    ifPresent("oldvert", "value", [this, &problems](const QString& v) {
        // Not a field, so nothing corrects it: a value that is no whole number leaves the offset as
        // it is, and says so, rather than keeping the gate closed.
        const std::optional<qint64> n = parseWholeNumber(v);
        if (!n || *n < INT32_MIN || *n > INT32_MAX) {
            problems << QStringLiteral("[oldvert] value «%1» не целое число; взято %2")
                            .arg(v)
                            .arg(oldControlsOffset_);
            return;
        }
        oldControlsOffset_ = int(*n);
    });
    // A timer outside its range takes the nearer end, as its field does, and says so.
    const auto seconds = [&problems](const char* name, const QString& v) {
        const int n = fieldNumber(v, kShortestSeconds, kLongestSeconds);
        if (parseWholeNumber(trimBlanks(v)) != std::optional<qint64>(n)) {
            problems << QStringLiteral("[timers] %1 «%2» не число секунд от %3 до %4; взято %5")
                            .arg(QString::fromLatin1(name), v)
                            .arg(kShortestSeconds)
                            .arg(kLongestSeconds)
                            .arg(n);
        }
        return n;
    };
    ifPresent("timers", "time1", [&](const QString& v) { setMessageSeconds(seconds("time1", v)); });
    ifPresent("timers", "time2", [&](const QString& v) { setOpenDelaySeconds(seconds("time2", v)); });

    const QStringList mail =
        file_.read_settings(key("mail"), {key("mail"), key("login"), key("password"), key("res")});
    setMailAccount({trimBlanks(mail.at(0)), trimBlanks(mail.at(1)), trimBlanks(mail.at(2)), mail.at(3)});

    for (BarrierGate gate : {BarrierGate::In, BarrierGate::Out}) {
        const QStringList v = file_.read_settings(barrierSection(gate), kBarrierKeys);
        setBarrierText(gate, {v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
        // The barrier itself is made by the site, which says what cannot be used.
    }

    // With no file named the engine opens a database of the moment, which has no tables and is gone
    // with the program ("Options is not correct"): the red line says what to put right.
    if (trimBlanks(databasePath_).isEmpty() && !databaseServer())
        problems << QStringLiteral(
            "[db] path пуст: файл базы данных не указан, открыта пустая временная база");

    controlsOffset_ = controlsOffsetField_;
    quiet.unblock();
    emit changed();
    emit loaded();
    return problems;
}

void SiteSettings::loadTariffNames() {
    const QString operatorPost = file_.read_setting(key("tarifs"), key("1"));
    if (!operatorPost.isEmpty())
        setOperatorTariffName(operatorPost);
    const QString selfService = file_.read_setting(key("tarifs"), key("0"));
    if (!selfService.isEmpty())
        setSelfServiceTariffName(selfService);
}

void SiteSettings::save() {
    // Each key is written before the next, so a failing write leaves the earlier keys saved and ends
    // the save there.
    const auto put = [this](const char* section, const char* name, const QString& value) {
        file_.write_setting(key(section), key(name), value);
    };
    put("print", "onoff", printing_ ? QStringLiteral("1") : QStringLiteral("0"));
    put("logo", "text", logo_);
    put("intime", "text", freeMinutesText_);
    put("mail", "mail", mail_.mailbox);
    put("mail", "login", mail_.login);
    put("mail", "password", mail_.password);
    put("mail", "res", mail_.recipients);
    put("timers", "time1", QString::number(messageSeconds_));
    put("timers", "time2", QString::number(openDelaySeconds_));
    put("db", "path", databasePath_);
    put("login", "password", closeCode_);
    put("spravka", "password2", certificateCode_);
    put("otchet", "password3", reportCode_);
    put("vert", "value", QString::number(controlsOffsetField_));
    oldControlsOffset_ = controlsOffset_;
    put("oldvert", "value", QString::number(oldControlsOffset_));
    controlsOffset_ = controlsOffsetField_;
    put("tarifs", "1", operatorTariffName_);
    put("tarifs", "0", selfServiceTariffName_);
    // Only what differs from the file: an installation without barriers gets no sections for them.
    for (BarrierGate gate : {BarrierGate::In, BarrierGate::Out}) {
        const QString section = barrierSection(gate);
        const BarrierSettingsText text = barrierText(gate);
        for (const auto& [name, value] : barrierKeys(text)) {
            if (file_.read_setting(section, name) != value)
                file_.write_setting(section, name, value);
        }
    }
    emit saved();
}

QString SiteSettings::barrierSection(BarrierGate gate) {
    return gate == BarrierGate::In ? QStringLiteral("barrier_in") : QStringLiteral("barrier_out");
}

void SiteSettings::setBarrierText(BarrierGate gate, const BarrierSettingsText& text) {
    BarrierSettingsText& field = gate == BarrierGate::In ? barrierIn_ : barrierOut_;
    if (barrierKeys(field) == barrierKeys(text))
        return;
    field = text;
    emit changed();
}

BarrierSettings SiteSettings::barrier(BarrierGate gate, QStringList* problems) const {
    return barrierSettingsOf(barrierSection(gate), barrierText(gate), problems);
}

void SiteSettings::setCloseCode(const QString& code) {
    set(closeCode_, code);
}

void SiteSettings::setCertificateCode(const QString& code) {
    set(certificateCode_, code);
}

void SiteSettings::setReportCode(const QString& code) {
    set(reportCode_, code);
}

void SiteSettings::setFreeMinutes(int minutes) {
    minutes = std::clamp(minutes, 0, kMostFreeMinutes);
    if (freeMinutes_ == minutes)
        return;
    freeMinutes_ = minutes;
    freeMinutesText_ = QString::number(minutes);
    emit changed();
}

void SiteSettings::setLogoText(const QString& text) {
    set(logo_, text);
}

void SiteSettings::setPrintingEnabled(bool on) {
    set(printing_, on);
}

void SiteSettings::setPosts(int posts) {
    set(posts_, posts);
}

void SiteSettings::setMessageSeconds(int seconds) {
    set(messageSeconds_, std::clamp(seconds, kShortestSeconds, kLongestSeconds));
}

void SiteSettings::setOpenDelaySeconds(int seconds) {
    set(openDelaySeconds_, std::clamp(seconds, kShortestSeconds, kLongestSeconds));
}

void SiteSettings::setControlsOffsetField(int offset) {
    set(controlsOffsetField_, offset);
}

void SiteSettings::setDatabasePath(const QString& path) {
    set(databasePath_, path);
}

void SiteSettings::setOperatorTariffName(const QString& name) {
    set(operatorTariffName_, name);
}

void SiteSettings::setSelfServiceTariffName(const QString& name) {
    set(selfServiceTariffName_, name);
}

void SiteSettings::setMailAccount(const MailAccount& account) {
    if (mail_.mailbox == account.mailbox && mail_.login == account.login &&
        mail_.password == account.password && mail_.recipients == account.recipients)
        return;
    mail_ = account;
    emit changed();
}

void SiteSettings::setPicture(bool exitGate, const QString& path) {
    set(exitGate ? exitPicture_ : entryPicture_, path);
}

void SiteSettings::setOperatorTariffId(std::int32_t id) {
    set(operatorTariffId_, id);
}

void SiteSettings::setSelfServiceTariffId(std::int32_t id) {
    set(selfServiceTariffId_, id);
}

QString SiteSettings::mailServer() const {
    return file_.read_setting(key("mail"), key("server"));
}

QString SiteSettings::mailCertificates() const {
    return file_.read_setting(key("mail"), key("cafile"));
}

bool SiteSettings::alertsOn() const {
    return file_.read_setting(key("alerts"), key("onoff")).trimmed() != QLatin1String("0");
}

QString SiteSettings::timeServer() const {
    return file_.read_setting(key("time"), key("server"));
}

LoyaltyRule SiteSettings::loyalty() const {
    return readLoyaltyRule(file_);
}

void SiteSettings::setLoyalty(const LoyaltyRule& rule) const {
    writeLoyaltyRule(file_, rule);
}

int SiteSettings::phoneKeepMonths() const {
    return readPhoneKeepMonths(file_);
}

void SiteSettings::setPhoneKeepMonths(int months) const {
    writePhoneKeepMonths(file_, months);
}

Money SiteSettings::shiftAlertDifference() const {
    const QString typed = file_.read_setting(QStringLiteral("shift"), QStringLiteral("alert_difference"));
    const std::optional<Money> limit = Money::parse(typed, QLocale::c());
    return limit && !limit->isNegative() ? *limit : Money::whole(100);
}

std::optional<DbServer> SiteSettings::databaseServer() const {
    return databaseServerIn(file_);
}

QString SiteSettings::savedDatabasePath() const {
    return file_.read_setting(key("db"), key("path"));
}

bool SiteSettings::savedPrinting() const {
    return file_.read_setting(key("print"), key("onoff")).trimmed() == QLatin1String("1");
}

PageSettings SiteSettings::page() const {
    const QStringList v = file_.read_settings(
        key("web"), {key("password"), key("listen"), key("port"), key("cert"), key("key")});
    PageSettings page;
    page.passwordHash = trimBlanks(v.at(0));
    page.listen = trimBlanks(v.at(1));
    bool ok = false;
    page.portText = trimBlanks(v.at(2));
    const int port = page.portText.toInt(&ok);
    if (ok)
        page.port = port;
    page.certificate = trimBlanks(v.at(3));
    page.key = trimBlanks(v.at(4));
    return page;
}

void SiteSettings::setPagePasswordHash(const QString& hash) const {
    file_.write_setting(key("web"), key("password"), hash);
}

void SiteSettings::writeNewInstallation(const NewInstallation& values) const {
    const QList<std::array<QString, 3>> keys = {
        {key("print"), key("onoff"), QStringLiteral("1")},
        {key("logo"), key("text"), QStringLiteral("Автомойка")},
        {key("intime"), key("text"), QString::number(kDefaultFreeMinutes)},
        {key("timers"), key("time1"), QStringLiteral("5")},
        {key("timers"), key("time2"), QStringLiteral("3")},
        {key("db"), key("path"), values.databasePath},
        {key("tarifs"), key("1"), values.operatorTariff},
        {key("tarifs"), key("0"), values.selfServiceTariff},
        {key("login"), key("password"), values.closeCode},
        {key("spravka"), key("password2"), values.certificateCode},
        {key("otchet"), key("password3"), values.reportCode},
    };
    for (const auto& [section, name, value] : keys)
        file_.write_setting(section, name, value);
}

}  // namespace lavena
