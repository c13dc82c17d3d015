#include "web/webaccess.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace lavena {

namespace {

constexpr int kIterations = 200000;
constexpr int kKeyBytes = 32;

QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

// Compares all of two byte strings, so that the time it takes says nothing of where they differ.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kKeyBytes);
}

}  // namespace

QString hashWebPassword(const QString& password) {
    const QByteArray salt = randomBytes(16);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(derive(password, salt, kIterations).toBase64()));
}

namespace {

struct StoredHash {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

std::optional<StoredHash> parseHash(const QString& stored) {
    const QStringList parts = stored.trimmed().split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != QLatin1String("pbkdf2-sha256"))
        return std::nullopt;
    StoredHash hash;
    bool ok = false;
    hash.iterations = parts.at(1).toInt(&ok);
    // A hash cheaper than ours is not ours; a dearer one would let a guess hold a thread for long.
    if (!ok || hash.iterations < 10000 || hash.iterations > 10 * kIterations)
        return std::nullopt;
    hash.salt = QByteArray::fromBase64(parts.at(2).toLatin1());
    hash.key = QByteArray::fromBase64(parts.at(3).toLatin1());
    if (hash.salt.size() < 8 || hash.key.size() != kKeyBytes)
        return std::nullopt;
    return hash;
}

}  // namespace

bool isWebPasswordHash(const QString& stored) {
    return parseHash(stored).has_value();
}

bool webPasswordMatches(const QString& stored, const QString& password) {
    const std::optional<StoredHash> hash = parseHash(stored);
    return hash && sameBytes(derive(password, hash->salt, hash->iterations), hash->key);
}

QString damagedWebPasswordText() {
    return QStringLiteral("[web] password повреждён: задайте пароль заново командой lavena --web-password");
}

std::optional<QDateTime> WebSessions::waitingUntil(const QString& address, const QDateTime& now) {
    std::lock_guard lock(mutex_);
    const auto until = waiting_.constFind(address);
    if (until == waiting_.cend())
        return std::nullopt;
    if (*until <= now) {
        waiting_.erase(until);
        return std::nullopt;
    }
    return *until;
}

namespace {

// A wrong guess that no longer counts: a minute old, or (the clock set back) a minute ahead. One
// only moments ahead still counts: parallel requests each take their time before they count.
bool isOldGuess(const QDateTime& guess, const QDateTime& now) {
    return guess.secsTo(now) >= 60 || now.secsTo(guess) >= 60;
}

}  // namespace

std::optional<QDateTime> WebSessions::beginGuess(const QString& address, const QDateTime& now) {
    std::lock_guard lock(mutex_);
    if (const auto until = waiting_.constFind(address); until != waiting_.cend() && *until > now)
        return *until;
    // Passwords being checked count as wrong until they are known not to be: a burst of parallel
    // logins from one address gets no more checks than one after the other.
    QVector<QDateTime>& times = guesses_[address];
    times.removeIf([&now](const QDateTime& t) { return isOldGuess(t, now); });
    int& checking = checking_[address];
    if (int(times.size()) + checking >= kWrongGuesses)
        return now.addSecs(kWaitSeconds);
    ++checking;
    return std::nullopt;
}

void WebSessions::endGuess(const QString& address, const QDateTime& now, bool right) {
    // One step: were the check's end and its wrong password counted apart, a parallel login could
    // slip in between and be checked beyond the limit.
    std::lock_guard lock(mutex_);
    if (int& checking = checking_[address]; --checking <= 0)
        checking_.remove(address);
    if (!right)
        countWrong(address, now);
}

void WebSessions::wrongGuess(const QString& address, const QDateTime& now) {
    std::lock_guard lock(mutex_);
    countWrong(address, now);
}

void WebSessions::countWrong(const QString& address, const QDateTime& now) {
    QVector<QDateTime>& times = guesses_[address];
    times.removeIf([&now](const QDateTime& t) { return isOldGuess(t, now); });
    times.append(now);
    if (times.size() >= kWrongGuesses) {
        waiting_.insert(address, now.addSecs(kWaitSeconds));
        times.clear();
    }
    // Addresses that guessed once and went away are forgotten.
    if (guesses_.size() > 4096) {
        guesses_.removeIf([&now](const auto& entry) {
            return entry.value().isEmpty() || entry.value().constLast().secsTo(now) >= 60;
        });
    }
}

QString WebSessions::open(const QDateTime& now) {
    std::lock_guard lock(mutex_);
    sessions_.removeIf([&now](const auto& s) { return s.value().secsTo(now) >= kLifetimeSeconds; });
    while (sessions_.size() >= kMostSessions) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (it.value() < oldest.value())
                oldest = it;
        }
        sessions_.erase(oldest);
    }
    const QString token = QString::fromLatin1(randomBytes(32).toHex());
    sessions_.insert(token, now);
    return token;
}

bool WebSessions::isOpen(const QString& token, const QDateTime& now) {
    std::lock_guard lock(mutex_);
    const auto session = sessions_.find(token);
    if (token.isEmpty() || session == sessions_.end())
        return false;
    // Counted from the login: a page that refreshes itself does not keep a session for ever.
    if (session.value().secsTo(now) >= kLifetimeSeconds) {
        sessions_.erase(session);
        return false;
    }
    return true;
}

void WebSessions::close(const QString& token) {
    std::lock_guard lock(mutex_);
    sessions_.remove(token);
}

}  // namespace lavena
