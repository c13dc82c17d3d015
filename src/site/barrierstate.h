#pragma once

// What the gate's process last knew of each barrier's board (answering or not, and why not), kept in
// barrier-state.json beside lavena.ini, so that the page's own process, which owns no board, can
// show it.

#include <QDateTime>
#include <QString>
#include <QVector>

#include "domain/barrier.h"

namespace lavena {

// One gate's board as its process saw it at `at`.
struct BarrierBoardState {
    BarrierGate gate = BarrierGate::In;
    bool answering = false;
    QString trouble;  // why it does not answer, for staff; empty while it answers
    QDateTime at;
};

// A state seen longer ago than this (or, after the clock was set back, as far ahead) says nothing of
// the board now: its process may have stopped writing.
inline constexpr qint64 kBarrierStateSeconds = 60;

QString barrierStatePath(const QString& folder);

// Replaces the file in the folder (SiteSettings::folder()) with the gates that have a barrier; an
// empty list says no gate has one. The new file takes the old one's place whole, by a rename, so a
// reader never sees half of it. A failure is logged, never thrown: the gate works on all the same.
void writeBarrierState(const QString& folder, const QVector<BarrierBoardState>& states);

// The gates of the file, in its order; none when there is no file or it cannot be read. An entry
// whose gate is not known is left out.
QVector<BarrierBoardState> readBarrierState(const QString& folder);

// Whether a state still tells how the board is at `now`.
bool barrierStateCurrent(const BarrierBoardState& state, const QDateTime& now);

}  // namespace lavena
