#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>
#include <mutex>
#include <optional>

namespace lavena {

// The owner's page password as lavena.ini keeps it ([web] password): never the password itself, but
// "pbkdf2-sha256$<iterations>$<salt>$<key>" (Base64), a salted key that is slow to guess.
QString hashWebPassword(const QString& password);
// Whether a password is the one a stored hash was made from; false for anything not such a hash.
bool webPasswordMatches(const QString& stored, const QString& password);
// Whether lavena.ini's [web] password is such a hash at all (a damaged one lets nobody in).
bool isWebPasswordHash(const QString& stored);
// What the page's process and the settings tab say of a damaged one: no page is served with it.
QString damagedWebPasswordText();

// Who is logged in to the page, and who guessed wrong too often. Thread-safe: the page's server
// threads share one.
class WebSessions {
public:
    static constexpr int kWrongGuesses = 5;            // in a minute from one address...
    static constexpr qint64 kWaitSeconds = 60;         // ...and that address waits a minute
    static constexpr qint64 kLifetimeSeconds = 12 * 3600;  // a session ends this long after its login
    static constexpr int kMostSessions = 64;           // the oldest goes when more log in

    // Whether an address must wait before it may try a password again; until when.
    std::optional<QDateTime> waitingUntil(const QString& address, const QDateTime& now);
    // Before a password from an address is checked: until when it must wait instead (its wrong
    // passwords of the last minute and those being checked reach the limit), or none, and then the
    // check counts until endGuess.
    std::optional<QDateTime> beginGuess(const QString& address, const QDateTime& now);
    void endGuess(const QString& address, const QDateTime& now, bool right);
    // A wrong password from an address.
    void wrongGuess(const QString& address, const QDateTime& now);
    // A new session after the right password; its token for the cookie.
    QString open(const QDateTime& now);
    // Whether a token names a live session (12 hours from its login).
    bool isOpen(const QString& token, const QDateTime& now);
    void close(const QString& token);

private:
    void countWrong(const QString& address, const QDateTime& now);  // with the mutex held

    std::mutex mutex_;
    QHash<QString, QDateTime> sessions_;          // token -> login
    QHash<QString, int> checking_;                // address -> passwords being checked
    QHash<QString, QVector<QDateTime>> guesses_;  // address -> wrong guesses in the last minute
    QHash<QString, QDateTime> waiting_;           // address -> may try again from
};

}  // namespace lavena
