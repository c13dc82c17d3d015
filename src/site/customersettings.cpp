#include "site/customersettings.h"

#include "domain/texts.h"
#include "io/inifile.h"

namespace lavena {

namespace {

const QString kLoyalty = QStringLiteral("loyalty");
const QString kPhones = QStringLiteral("phones");

std::optional<int> wholeNumber(const QString& text) {
    const std::optional<qint64> n = parseWholeNumber(text.trimmed());
    if (!n || *n < INT32_MIN || *n > INT32_MAX)
        return std::nullopt;
    return int(*n);
}

}  // namespace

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

}  // namespace lavena
