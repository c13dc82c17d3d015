#pragma once

#include <QAnyStringView>
#include <QDate>
#include <QString>
#include <optional>

#include "domain/money.h"

namespace lavena {

// A bonus for regulars, known by their phone number: every N-th visit within D days earns extra
// free minutes or a share off the amount. Off unless the owner switches it on.
enum class BonusKind { Minutes, Percent };

struct Bonus {
    BonusKind kind = BonusKind::Minutes;
    int value = 0;  // minutes, or percent off

    friend bool operator==(const Bonus&, const Bonus&) = default;
};

struct LoyaltyRule {
    static constexpr int kMinEvery = 2, kMaxEvery = 100;
    static constexpr int kMinDays = 1, kMaxDays = 365;
    static constexpr int kMaxMinutes = 1440, kMaxPercent = 100;

    bool on = false;
    int every = 5;  // every N-th visit, kMinEvery..kMaxEvery
    int days = 30;  // within the last D days, kMinDays..kMaxDays
    Bonus bonus{BonusKind::Minutes, 10};

    // The first day of the window that counts for a visit leaving on `day`: the D days up to and
    // including it, so a visit that left exactly D days ago no longer counts.
    QDate firstCountedDay(const QDate& day) const { return day.addDays(1 - days); }
    // The bonus a visit earns when it is the count-th settled visit of its phone in the window
    // (itself included); none when the rule is off or the count is not a multiple of N.
    std::optional<Bonus> bonusFor(int count) const;
    // Visits still to come until the next bonus, for a phone with `settled` visits in the window
    // before this one: 1 means this very visit earns it.
    int visitsToBonus(int settled) const;
    // Whether the figures lie in their ranges; a rule read from a hand-edited file may not.
    bool isValid() const;
};

// A bonus kind as the database and the settings file keep it: "minutes" or "percent".
QLatin1String bonusKindName(BonusKind kind);
// The kind of such a name; none for a name this program does not know.
std::optional<BonusKind> bonusKindNamed(QAnyStringView name);

// "10 минут в подарок" or "скидка 20 %".
QString bonusText(const Bonus& bonus);
// What the exit gate tells a regular whose visit earned the bonus: "Спасибо, что вы с нами! Это ваш
// 5-й визит за 30 дней: 10 минут в подарок". Without a count (not known): "Спасибо, что вы с нами!
// 10 минут в подарок".
QString bonusGreeting(const Bonus& bonus, std::optional<int> count, int days);
// What the entry gate tells a customer, from LoyaltyRule::visitsToBonus: the visits after this one
// until the one that earns the bonus ("До бонуса: 2 визита"), or, when this very visit earns it,
// "Бонус при выезде: 10 минут в подарок".
QString visitsToBonusText(int visitsToBonus, const Bonus& bonus);
// The Russian plural of "визит" for a count: "1 визит", "2 визита", "5 визитов".
QString visitsText(int count);
// "5-й".
QString ordinalText(int n);

// An amount less a percentage, rounded half away from zero to whole kopecks as money is paid.
Money percentOff(Money amount, int percent);

}  // namespace lavena
