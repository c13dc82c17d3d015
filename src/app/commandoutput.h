#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace lavena {

// What a command-line command says, in the terminal's encoding, out at once (a question waits for
// its answer right after it).
inline void print(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

}  // namespace lavena
