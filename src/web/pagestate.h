#pragma once

#include <QString>
#include <optional>

namespace lavena {

// What the page's own process (`lavena --serve`) last said of itself, in lavena-web.state in the
// data folder, so that the console can show whether the page runs and on which port: the page's
// process and the gate's share no memory and no socket.
struct PageState {
    qint64 pid = 0;
    int port = 0;  // 0 while it does not serve
    QString why;   // why it does not serve, when it does not
};

QString pageStatePath(const QString& dataFolder);
// Written whole; a failure is logged, never thrown: the page serves all the same.
void writePageState(const QString& dataFolder, const PageState& state);
// The state of a page process that is still running; none when there is no file or its process is gone.
std::optional<PageState> readPageState(const QString& dataFolder);

}  // namespace lavena
