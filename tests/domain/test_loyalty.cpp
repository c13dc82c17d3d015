// The bonus for regulars: which visit earns it, what it takes off the fare, and what the customer
// is told.

#include <QTest>

#include "domain/charges.h"
#include "domain/fare.h"
#include "domain/loyalty.h"

using namespace lavena;

// This declaration lets std::optional<Bonus> be used as a QTest column.
Q_DECLARE_METATYPE(std::optional<Bonus>)

namespace {

// Builds a rule that is switched on unless told otherwise, with a bonus of the given kind and
// value.
LoyaltyRule rule(int every, int days, BonusKind kind, int value, bool on = true) {
    LoyaltyRule r;
    r.on = on;
    r.every = every;
    r.days = days;
    r.bonus = {kind, value};
    return r;
}

}  // namespace

class LoyaltyTest : public QObject {
    Q_OBJECT
private slots:
    void whichVisitEarnsTheBonus_data();
    void whichVisitEarnsTheBonus();
    void theWindowEndsExactlyDDaysBack();
    void theBonusInTheFare_data();
    void theBonusInTheFare();
    void wordsForTheCustomer();
    void paidTotals();
    void whatABonusCameTo_data();
    void whatABonusCameTo();
};

// toBonusBefore is visitsToBonus(count − 1), the number of visits still needed as told at entry.
void LoyaltyTest::whichVisitEarnsTheBonus_data() {
    QTest::addColumn<LoyaltyRule>("rule");
    QTest::addColumn<int>("count");  // settled visits in the window, this one included
    QTest::addColumn<bool>("earns");
    QTest::addColumn<int>("toBonusBefore");  // told at entry, with count − 1 settled before

    const LoyaltyRule fifth = rule(5, 30, BonusKind::Minutes, 10);
    // With every = 5, the counts 1, 4, 5, 6 and 10 leave 0, 3, 4, 5 and 9 visits settled before,
    // which gives 5, 2, 1, 5 and 1 to go; the count restarts after each fifth visit.
    QTest::newRow("first visit") << fifth << 1 << false << 5;
    QTest::newRow("fourth") << fifth << 4 << false << 2;
    QTest::newRow("the fifth exactly") << fifth << 5 << true << 1;
    QTest::newRow("sixth starts again") << fifth << 6 << false << 5;
    QTest::newRow("tenth") << fifth << 10 << true << 1;
    QTest::newRow("every second") << rule(2, 1, BonusKind::Percent, 50) << 2 << true << 1;
    // When the rule is switched off, no bonus is given, but visitsToBonus still reports 1.
    QTest::newRow("switched off") << rule(5, 30, BonusKind::Minutes, 10, false) << 5 << false << 1;
    // every = 1 and a percent over 100 are both refused: no bonus, and 0 visits to go.
    QTest::newRow("N out of range, from a hand-edited file")
        << rule(1, 30, BonusKind::Minutes, 10) << 1 << false << 0;
    QTest::newRow("percent over 100") << rule(5, 30, BonusKind::Percent, 150) << 5 << false << 0;
}

void LoyaltyTest::whichVisitEarnsTheBonus() {
    QFETCH(LoyaltyRule, rule);
    QFETCH(int, count);
    QFETCH(bool, earns);
    QFETCH(int, toBonusBefore);
    // On the earning visit, bonusFor returns the rule's own bonus unchanged.
    const std::optional<Bonus> bonus = rule.bonusFor(count);
    QCOMPARE(bonus.has_value(), earns);
    if (earns)
        QCOMPARE(*bonus, rule.bonus);
    QCOMPARE(rule.visitsToBonus(count - 1), toBonusBefore);
}

// The window includes today, so firstCountedDay is days − 1 days back: 29 for a 30-day rule, 0 for
// a 1-day rule, and 364 for a 365-day rule across a leap February.
void LoyaltyTest::theWindowEndsExactlyDDaysBack() {
    const QDate today(2026, 12, 13);
    QCOMPARE(rule(5, 30, BonusKind::Minutes, 10).firstCountedDay(today), QDate(2026, 11, 14));
    QCOMPARE(rule(5, 1, BonusKind::Minutes, 10).firstCountedDay(today), today);
    QCOMPARE(rule(5, 365, BonusKind::Minutes, 10).firstCountedDay(QDate(2028, 3, 1)),
             QDate(2027, 3, 3));  // a leap year
}

void LoyaltyTest::theBonusInTheFare_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("price");
    QTest::addColumn<int>("freeMinutes");
    QTest::addColumn<std::optional<Bonus>>("bonus");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("freeInForce");

    // 20 minutes with 5 free at 15 a minute: 15 × 15 = 225.
    QTest::newRow("no bonus") << 20 << "15" << 5 << std::optional<Bonus>() << "225" << 5;
    // A minutes bonus adds to the free minutes: 15 free, 5 paid, 75.
    QTest::newRow("ten minutes more free")
        << 20 << "15" << 5 << std::optional(Bonus{BonusKind::Minutes, 10}) << "75" << 15;
    // Free minutes beyond the visit make the fare 0, not negative.
    QTest::newRow("more free minutes than the visit")
        << 12 << "15" << 5 << std::optional(Bonus{BonusKind::Minutes, 10}) << "0" << 15;
    // The percent comes off the amount left after the free minutes: 225 × 0.8 = 180, with the free
    // minutes left at 5.
    QTest::newRow("20 % off after the free minutes")
        << 20 << "15" << 5 << std::optional(Bonus{BonusKind::Percent, 20}) << "180" << 5;
    // 7 × 15 = 105, and paying 67 % of it gives 70.35.
    QTest::newRow("a third off, to the kopeck")
        << 7 << "15" << 0 << std::optional(Bonus{BonusKind::Percent, 33}) << "70.35" << 0;
    // 3 × 12.5 = 37.5, and 67 % of it is 25.125, which rounds up to 25.13.
    QTest::newRow("half a kopeck rounds up")
        << 3 << "12.5" << 0 << std::optional(Bonus{BonusKind::Percent, 33}) << "25.13" << 0;
    QTest::newRow("all off") << 30 << "15" << 5 << std::optional(Bonus{BonusKind::Percent, 100}) << "0" << 5;
    // 3 minutes fall within the 5 free, so there is nothing to take a percent of.
    QTest::newRow("percent of nothing")
        << 3 << "15" << 5 << std::optional(Bonus{BonusKind::Percent, 50}) << "0" << 5;
}

void LoyaltyTest::theBonusInTheFare() {
    QFETCH(int, minutes);
    QFETCH(QString, price);
    QFETCH(int, freeMinutes);
    QFETCH(std::optional<Bonus>, bonus);
    QFETCH(QString, amount);
    QFETCH(int, freeInForce);
    const QLocale c = QLocale::c();
    // The exit is 30 seconds past the whole minutes, so the unfinished minute is dropped and
    // fare.minutes equals the column.
    const ExitFare fare = exitFare(QTime(10, 0), QTime(10, 0).addSecs(minutes * 60 + 30),
                                   Money::fromText(price, c), freeMinutes, bonus);
    QCOMPARE(fare.minutes, minutes);
    QCOMPARE(fare.amount.toText(c), amount);
    QCOMPARE(fare.freeMinutes, freeInForce);
    // The fare carries the bonus it applied, or none.
    QCOMPARE(fare.bonus, bonus);
}

// Russian count words take one form after 1 and 21, another after 2 and 22, and a third after 5,
// 11, 12 and 111; teens take the third form even when they end in 1 or 2.
void LoyaltyTest::wordsForTheCustomer() {
    const struct {
        int n;
        const char* visits;
        const char* minutes;
    } cases[] = {
        {1, "1 визит", "1 минута в подарок"},     {2, "2 визита", "2 минуты в подарок"},
        {5, "5 визитов", "5 минут в подарок"},    {11, "11 визитов", "11 минут в подарок"},
        {12, "12 визитов", "12 минут в подарок"}, {21, "21 визит", "21 минута в подарок"},
        {22, "22 визита", "22 минуты в подарок"}, {111, "111 визитов", "111 минут в подарок"},
    };
    for (const auto& c : cases) {
        QCOMPARE(visitsText(c.n), QString::fromUtf8(c.visits));
        QCOMPARE(bonusText({BonusKind::Minutes, c.n}), QString::fromUtf8(c.minutes));
    }
    QCOMPARE(bonusText({BonusKind::Percent, 20}), QStringLiteral("скидка 20 %"));
    QCOMPARE(ordinalText(5), QStringLiteral("5-й"));
}

void LoyaltyTest::paidTotals() {
    const QLocale c = QLocale::c();
    PaidTotal total;
    QCOMPARE(total.line(c), QStringLiteral("Оплачено по талонам: 0"));
    // Charge fields go in the order used in whatABonusCameTo: key, free minutes in force, bonus,
    // amount. 225 plus 7500 units (0.75) gives 225.75.
    total.add(Charge{1, 5, std::nullopt, Money::whole(225)});
    total.add(Charge{2, 15, Bonus{BonusKind::Minutes, 10}, Money::fromUnits(7500)});
    QCOMPARE(total.text(c), QStringLiteral("225.75"));
    // A visit with no charge adds nothing to the sum but counts toward the total, so the text says
    // the sum is known for 2 of 3 visits.
    total.add(std::nullopt);  // settled before charges were kept
    QCOMPARE(total.text(c), QStringLiteral("225.75 (известно для 2 из 3 визитов)"));
    // bonuses counts only charges that carry a bonus.
    QCOMPARE(total.bonuses, qint64(1));
    for (int i = 0; i < 18; ++i)
        total.add(std::nullopt);
    // With 21 visits the count word takes the form that follows 21.
    QCOMPARE(total.text(c), QStringLiteral("225.75 (известно для 2 из 21 визита)"));

    ChargeRows rows;
    rows.append(Charge{10, 5, std::nullopt, Money::whole(1)});
    rows.append(Charge{12, 25, Bonus{BonusKind::Minutes, 20}, Money::fromUnits(-1)});
    rows.append(Charge{40, 5, Bonus{BonusKind::Percent, 100}, Money()});
    // find looks up by the first field; keys that fall between stored ones or after the last give
    // nothing.
    QVERIFY(!rows.find(11));
    QVERIFY(!rows.find(41));
    QCOMPARE(rows.find(12)->bonus, std::optional(Bonus{BonusKind::Minutes, 20}));
    // A negative amount is returned as stored.
    QCOMPARE(rows.find(12)->amount, Money::fromUnits(-1));
    QCOMPARE(rows.find(40)->bonus, std::optional(Bonus{BonusKind::Percent, 100}));
    QVERIFY(!rows.find(10)->bonus);
    // In one pass, in key order or not, with gaps longer than a few steps.
    ChargeRows many;
    for (qint64 id = 100; id < 400; id += 3)
        many.append(Charge{id, 5, std::nullopt, Money::whole(id)});
    // next is a cursor shared by every findFrom call; ids asked out of order or twice (103 after
    // 397, and 100 again at the end) must still be found.
    qsizetype next = 0;
    for (const qint64 id : {qint64(1), qint64(100), qint64(101), qint64(103), qint64(250), qint64(397),
                            qint64(103), qint64(106), qint64(500), qint64(100)}) {
        const std::optional<Charge> found = many.findFrom(id, next);
        // Only the stored keys (100 to 397 in steps of 3) may be found, each with its own amount.
        QCOMPARE(found.has_value(), id >= 100 && id < 400 && (id - 100) % 3 == 0);
        if (found)
            QCOMPARE(found->amount, Money::whole(id));
    }
}

void LoyaltyTest::whatABonusCameTo_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("price");
    QTest::addColumn<int>("freeMinutes");
    QTest::addColumn<std::optional<Bonus>>("bonus");
    QTest::addColumn<QString>("value");
    // Helpers that wrap a bonus of each kind for the rows below.
    const auto minutes = [](int n) { return std::optional(Bonus{BonusKind::Minutes, n}); };
    const auto percent = [](int n) { return std::optional(Bonus{BonusKind::Percent, n}); };
    QTest::newRow("no bonus") << 20 << "15" << 5 << std::optional<Bonus>() << "0";
    // Ten bonus minutes at 15 are worth 150.
    QTest::newRow("ten minutes") << 20 << "15" << 5 << minutes(10) << "150";
    // In 8 minutes with 5 free, the bonus covers only the 3 paid minutes: 45.
    QTest::newRow("minutes beyond the visit") << 8 << "15" << 5 << minutes(10) << "45";
    // A visit that fits within its usual free minutes gets nothing from the bonus.
    QTest::newRow("minutes of a visit that was free anyway") << 3 << "15" << 5 << minutes(10) << "0";
    // Half of 15 paid minutes × 15, that is half of 225: 112.5.
    QTest::newRow("half off") << 20 << "15" << 5 << percent(50) << "112.5";
    // All 15 paid minutes at 1.33 come to 19.95.
    QTest::newRow("all off") << 20 << "1.33" << 5 << percent(100) << "19.95";
}

void LoyaltyTest::whatABonusCameTo() {
    QFETCH(int, minutes);
    QFETCH(QString, price);
    QFETCH(int, freeMinutes);
    QFETCH(std::optional<Bonus>, bonus);
    // The charge as the exit stored it, from the same fare rule.
    const Money perMinute = *Money::parse(price, QLocale::c());
    // QTime(9, minutes) stays within the hour, since every row has at most 20 minutes.
    const ExitFare fare = exitFare(QTime(9, 0), QTime(9, minutes), perMinute, freeMinutes, bonus);
    const Charge charge{1, fare.freeMinutes, fare.bonus, fare.amount};
    // QTEST compares against the value column of the current row.
    QTEST(bonusValue(charge, minutes, perMinute).toText(QLocale::c()), "value");
}

QTEST_MAIN(LoyaltyTest)
#include "test_loyalty.moc"
