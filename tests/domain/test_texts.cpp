// Date and time texts, the minutes between two times and whole-number reading.

#include <QTest>
#include <limits>

#include "domain/texts.h"

using namespace lavena;

namespace {

const QLocale kRussian(QLocale::Russian, QLocale::Russia);

// True when the format has a time-zone letter outside a quoted literal.
bool hasZoneField(const QString& format) {
    // The flag flips on every apostrophe, so a doubled '' (Qt's literal apostrophe) flips it twice
    // and leaves it unchanged; in "HH:mm:ss 't'" the t is skipped, while in "HH:mm:ss t" it
    // returns true.
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        // Any unquoted 't' counts, so the longer zone fields such as "tttt" are caught by their
        // first letter.
        if (!quoted && c == QLatin1Char('t'))
            return true;
    }
    return false;
}

}  // namespace

class TextsTest : public QObject {
    Q_OBJECT
private slots:
    void trimsBlanksAndControlCharacters_data();
    void trimsBlanksAndControlCharacters();
    void phoneNumbersAreMasked_data();
    void phoneNumbersAreMasked();
    void storedDateAndTimeForms();
    void refusesOtherStoredForms_data();
    void refusesOtherStoredForms();
    void printedAndShortDates();

    void longTimeHasSecondsAndNoZone_data();
    void longTimeHasSecondsAndNoZone();
    void longTimeNeverShowsTheZoneInAnyLocale();
    void parseLongTimeReadsBackLongTimeText_data();
    void parseLongTimeReadsBackLongTimeText();
    void parseLongTimeFallsBackToStoredForm();

    void minutesBetween_data();
    void minutesBetween();

    void parseWholeNumber_data();
    void parseWholeNumber();
};

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows that the
// slot of the same name fetches one at a time.
void TextsTest::trimsBlanksAndControlCharacters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nothing to trim") << QStringLiteral("Мойка") << QStringLiteral("Мойка");
    QTest::newRow("blanks and tabs") << QStringLiteral(" \t+7 900 \t ") << QStringLiteral("+7 900");
    // The literal is split because "\x01abc" would be read as one hex escape: a, b and c are hex
    // digits and would be swallowed.
    QTest::newRow("line ends and control characters") << QStringLiteral(
                                                             "\r\n\x01"
                                                             "abc\x1f\n")
                                                      << QStringLiteral("abc");
    QTest::newRow("inner blanks kept") << QStringLiteral("  a  b  ") << QStringLiteral("a  b");
    QTest::newRow("blanks only") << QStringLiteral(" \t ") << QString();
    QTest::newRow("empty") << QString() << QString();
}

// Only the ends are trimmed, both of blanks and of control characters such as \x01 and \x1f, while
// the two inner blanks of "a  b" stay; text of blanks alone comes back empty.
void TextsTest::trimsBlanksAndControlCharacters() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(trimBlanks(text), expected);
}

// 23:59:59.999 becomes 23:59:59, so milliseconds are dropped rather than rounded, which would
// carry over into the next day.
void TextsTest::storedDateAndTimeForms() {
    QCOMPARE(sqlDate(QDate(2026, 1, 5)), QStringLiteral("2026-01-05"));
    QCOMPARE(sqlTime(QTime(9, 5, 3)), QStringLiteral("09:05:03"));
    QCOMPARE(sqlTime(QTime(23, 59, 59, 999)), QStringLiteral("23:59:59"));
    QCOMPARE(parseSqlDate(QStringLiteral("2026-01-05")), QDate(2026, 1, 5));
    QCOMPARE(parseSqlTime(QStringLiteral("09:05:03")), QTime(9, 5, 3));
    QCOMPARE(parseSqlTime(QStringLiteral("00:00:00")), QTime(0, 0, 0));
}

// Each row gives one date and one time text, and both must come back invalid; "2026-1-5" and
// "9:05:03" show that the stored forms need their leading zeros.
void TextsTest::refusesOtherStoredForms_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("printed forms") << QStringLiteral("05.01.2026") << QStringLiteral("9.05.03");
    QTest::newRow("missing leading zeros") << QStringLiteral("2026-1-5") << QStringLiteral("9:05:03");
    QTest::newRow("out of range") << QStringLiteral("2026-02-30") << QStringLiteral("24:00:00");
    QTest::newRow("parts missing") << QStringLiteral("2026-01") << QStringLiteral("09:05");
    QTest::newRow("garbage") << QStringLiteral("today") << QStringLiteral("noon");
}

void TextsTest::refusesOtherStoredForms() {
    QFETCH(QString, date);
    QFETCH(QString, time);
    QVERIFY(!parseSqlDate(date).isValid());
    QVERIFY(!parseSqlTime(time).isValid());
}

// printedDate takes no locale, while shortDateText does; an invalid date or time gives an empty
// string instead of a text.
void TextsTest::printedAndShortDates() {
    QCOMPARE(printedDate(QDate(2026, 1, 5)), QStringLiteral("05.01.2026"));
    QCOMPARE(shortDateText(QDate(2026, 1, 5), kRussian), QStringLiteral("05.01.2026"));
    QCOMPARE(shortDateText(QDate(), kRussian), QString());
    QCOMPARE(longTimeText(QTime(), kRussian), QString());
}

// Each locale lists two forms, covering whether the hour is padded and, for English, whether a
// plain or narrow no-break space comes before AM.
void TextsTest::longTimeHasSecondsAndNoZone_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("accepted");  // what 09:05:03 may look like, by the locale's own data

    QTest::newRow("C") << QLocale::c() << QStringList{QStringLiteral("09:05:03"), QStringLiteral("9:05:03")};
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates)
                             << QStringList{QStringLiteral("9:05:03 AM"), QStringLiteral("9:05:03\u202fAM")};
    QTest::newRow("Russian") << kRussian
                             << QStringList{QStringLiteral("9:05:03"), QStringLiteral("09:05:03")};
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany)
                            << QStringList{QStringLiteral("9:05:03"), QStringLiteral("09:05:03")};
    // The zone stands in front here.
    QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China)
                             << QStringList{QStringLiteral("9:05:03"), QStringLiteral("09:05:03")};
}

void TextsTest::longTimeHasSecondsAndNoZone() {
    QFETCH(QLocale, locale);
    QFETCH(QStringList, accepted);

    // Qt's own long format carries the zone; ours must not.
    QVERIFY(hasZoneField(locale.timeFormat(QLocale::LongFormat)));
    // The locale's own long format is checked for a zone field first, so that this check really
    // shows that longTimeFormat removed one.
    const QString format = longTimeFormat(locale);
    QVERIFY2(!hasZoneField(format), qPrintable(format));

    const QString text = longTimeText(QTime(9, 5, 3), locale);
    // The failure message carries both the text and the format it came from, so a row that fails
    // shows which format produced it.
    QVERIFY2(accepted.contains(text), qPrintable(QStringLiteral("'%1' from format '%2'").arg(text, format)));
}

void TextsTest::longTimeNeverShowsTheZoneInAnyLocale() {
    // Every locale Qt knows, so a zone in an unusual place (in front, in brackets) shows up here.
    const QTime time(9, 5, 3);
    QStringList wrong;
    // With every field set to Any, matchingLocales returns all the locales Qt knows.
    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale& locale : all) {
        // This is the zone as this locale writes it; when it is empty the containment check is
        // skipped, since every text contains an empty string.
        const QString zone = locale.toString(time, QStringLiteral("t"));
        const QString text = longTimeText(time, locale);
        // These checks catch what removing the zone can leave behind, such as empty brackets or a
        // blank at either end, e.g. "() 09:05:03" from a format like "(t) HH:mm:ss".
        const bool leftovers = text.contains(QStringLiteral("()")) || text.contains(QStringLiteral("[]")) ||
                               text != text.trimmed();
        if (text.isEmpty() || (!zone.isEmpty() && text.contains(zone)) || leftovers) {
            wrong << QStringLiteral("%1 '%2' -> '%3'")
                         .arg(locale.name(), locale.timeFormat(QLocale::LongFormat), text);
        }
    }
    // Entries with the same name, format and text are reported only once.
    wrong.removeDuplicates();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

void TextsTest::parseLongTimeReadsBackLongTimeText_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QTime>("time");

    const QList<QPair<const char*, QLocale>> locales = {
        {"C", QLocale::c()},
        {"English", QLocale(QLocale::English, QLocale::UnitedStates)},
        {"Russian", kRussian},
        {"German", QLocale(QLocale::German, QLocale::Germany)},
    };
    // Four locales by five times give twenty rows named like "English 12:30:45"; midnight and the
    // noon times test the 12 AM and 12 PM forms of the 12-hour locales.
    const QList<QTime> times = {QTime(0, 0, 0), QTime(9, 5, 3), QTime(12, 0, 0), QTime(12, 30, 45),
                                QTime(23, 59, 59)};
    for (const auto& [name, locale] : locales) {
        for (const QTime& t : times) {
            QTest::addRow("%s %s", name, qPrintable(t.toString(QStringLiteral("HH:mm:ss")))) << locale << t;
        }
    }
}

void TextsTest::parseLongTimeReadsBackLongTimeText() {
    QFETCH(QLocale, locale);
    QFETCH(QTime, time);

    const QString text = longTimeText(time, locale);
    // The time has to survive a round trip through the locale's own long text.
    QCOMPARE(parseLongTime(text, locale), time);
}

// Besides the locale's own form, the stored HH:mm:ss form is read too, so "21:05:03" parses under
// the 12-hour English locale; text that cannot be read gives an invalid QTime.
void TextsTest::parseLongTimeFallsBackToStoredForm() {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(parseLongTime(QStringLiteral("21:05:03"), english), QTime(21, 5, 3));
    QCOMPARE(parseLongTime(QStringLiteral("09:05:03"), english), QTime(9, 5, 3));
    QVERIFY(!parseLongTime(QStringLiteral("25:00:00"), kRussian).isValid());
    QVERIFY(!parseLongTime(QStringLiteral("noon"), kRussian).isValid());
    QVERIFY(!parseLongTime(QString(), kRussian).isValid());
}

// Only whole minutes count: from 10:00:30 to 10:05:10 is 280 seconds, which gives 4.
void TextsTest::minutesBetween_data() {
    QTest::addColumn<QTime>("from");
    QTest::addColumn<QTime>("to");
    QTest::addColumn<int>("expected");

    QTest::newRow("ten minutes") << QTime(10, 0, 0) << QTime(10, 10, 0) << 10;
    QTest::newRow("one minute") << QTime(9, 0, 0) << QTime(9, 1, 0) << 1;
    QTest::newRow("half an hour") << QTime(12, 0, 0) << QTime(12, 30, 0) << 30;
    QTest::newRow("partial minutes drop") << QTime(10, 0, 30) << QTime(10, 5, 10) << 4;
    QTest::newRow("59 seconds") << QTime(10, 0, 0) << QTime(10, 0, 59) << 0;
    QTest::newRow("same time") << QTime(10, 0, 0) << QTime(10, 0, 0) << 0;
    // Times past midnight are not wrapped forward: from 23:50 to 00:10 counts the 23 h 40 m
    // between them, which is 1420, not 20.
    QTest::newRow("past midnight counts back") << QTime(23, 50, 0) << QTime(0, 10, 0) << 1420;
    QTest::newRow("whole day less a second") << QTime(0, 0, 0) << QTime(23, 59, 59) << 1439;
}

void TextsTest::minutesBetween() {
    QFETCH(QTime, from);
    QFETCH(QTime, to);
    QFETCH(int, expected);

    QCOMPARE(lavena::minutesBetween(from, to), expected);
    // Both argument orders must give the same count, so the result never depends on which time
    // comes first.
    QCOMPARE(lavena::minutesBetween(to, from), expected);
}

// Refused rows carry a 0 that is never compared, because the value is checked only when the text
// is accepted.
void TextsTest::parseWholeNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("plain") << QStringLiteral("12") << true << qint64(12);
    QTest::newRow("minus") << QStringLiteral("-3") << true << qint64(-3);
    QTest::newRow("plus") << QStringLiteral("+4") << true << qint64(4);
    QTest::newRow("zero") << QStringLiteral("0") << true << qint64(0);
    // The smallest qint64 is accepted, but one past the largest is refused, so overflow is a
    // refusal and never a wrapped value.
    QTest::newRow("smallest") << QStringLiteral("-9223372036854775808") << true
                              << std::numeric_limits<qint64>::min();
    QTest::newRow("empty") << QString() << false << qint64(0);
    QTest::newRow("sign only") << QStringLiteral("-") << false << qint64(0);
    QTest::newRow("leading blank") << QStringLiteral(" 1") << false << qint64(0);
    QTest::newRow("trailing blank") << QStringLiteral("1 ") << false << qint64(0);
    QTest::newRow("decimal") << QStringLiteral("1.5") << false << qint64(0);
    QTest::newRow("letters") << QStringLiteral("abc") << false << qint64(0);
    QTest::newRow("hexadecimal") << QStringLiteral("0x10") << false << qint64(0);
    QTest::newRow("too large") << QStringLiteral("99999999999999999999") << false << qint64(0);
    QTest::newRow("one past the largest") << QStringLiteral("9223372036854775808") << false << qint64(0);
}

void TextsTest::parseWholeNumber() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(qint64, expected);

    const std::optional<qint64> n = lavena::parseWholeNumber(text);
    QCOMPARE(n.has_value(), accepted);
    if (accepted)
        QCOMPARE(*n, expected);
}

// A run of seven or more digits keeps its first digit and last four and stars the rest: 11 digits
// give "8" plus six stars plus "4567", and seven digits give "1**4567".
void TextsTest::phoneNumbersAreMasked_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    QTest::newRow("a phone") << QStringLiteral("89161234567") << QStringLiteral("8******4567");
    // Within the message only the phone is masked; the other digit runs, such as 7, 2026 and 09,
    // are split by punctuation and stay shorter than seven.
    QTest::newRow("in a message")
        << QStringLiteral("Failing row contains (7, 2026-03-01, 09:00:00, 89161234567, 1).")
        << QStringLiteral("Failing row contains (7, 2026-03-01, 09:00:00, 8******4567, 1).");
    QTest::newRow("seven digits") << QStringLiteral("x1234567y") << QStringLiteral("x1**4567y");
    QTest::newRow("six digits stay") << QStringLiteral("id 123456") << QStringLiteral("id 123456");
    QTest::newRow("nothing to mask") << QStringLiteral("нет связи") << QStringLiteral("нет связи");
}

void TextsTest::phoneNumbersAreMasked() {
    QFETCH(QString, text);
    // QTEST fetches the "masked" column itself and compares it with the result.
    QTEST(maskedPhones(text), "masked");
}

// The test's main runs without a GUI application, as these checks need no windows.
QTEST_GUILESS_MAIN(TextsTest)
#include "test_texts.moc"
