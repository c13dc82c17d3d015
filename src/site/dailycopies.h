#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

class QTimer;

namespace lavena {

class Clock;
class Store;

// The day's copy of the database file: once a day, in the background, on a connection of its own,
// checked before the oldest copies go. A database on a server is copied with the server's own tools.
class DailyCopies : public QObject {
    Q_OBJECT
public:
    DailyCopies(Store& store, const Clock& clock, QObject* parent = nullptr);
    // A copy still being written is finished first: it reads the database the program is closing.
    ~DailyCopies() override;

    // Makes the day's copy unless the day has one, one is under way, or the database is not a file.
    void makeTodaysCopy();
    bool copying() const { return copying_; }

signals:
    // A copy was made (failure empty) or not (why).
    void finished(const QString& failure);

private:
    Store& store_;
    const Clock& clock_;
    QFuture<void> copy_;
    bool copying_ = false;
};

}  // namespace lavena
