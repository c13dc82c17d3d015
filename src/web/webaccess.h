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

// Who is logged in to the page, and who guessed wrong too often. Thread-safe: the page's server
// threads share one.
class WebSessions {
public:
    static constexpr int kWrongGuesses = 5;            // in a minute from one address...
    static constexpr qint64 kWaitSeconds = 60;         // ...and that address waits a minute
    static constexpr qint64 kIdleSeconds = 12 * 3600;  // a session unused this long ends
    static constexpr int kMostSessions = 64;           // the oldest goes when more log in

    // Whether an address must wait before it may try a password again; until when.
    std::optional<QDateTime> waitingUntil(const QString& address, const QDateTime& now);
    // A wrong password from an address.
    void wrongGuess(const QString& address, const QDateTime& now);
    // A new session after the right password; its token for the cookie.
    QString open(const QDateTime& now);
    // Whether a token names a live session; its use keeps it alive.
    bool isOpen(const QString& token, const QDateTime& now);
    void close(const QString& token);

private:
    std::mutex mutex_;
    QHash<QString, QDateTime> sessions_;          // token -> last use
    QHash<QString, QVector<QDateTime>> guesses_;  // address -> wrong guesses in the last minute
    QHash<QString, QDateTime> waiting_;           // address -> may try again from
};

}  // namespace lavena
