#pragma once

#include <QStringList>

#include "gui/widgets/dialogs.h"

namespace lavena {

// Keeps what would have been shown and answers file dialogs from a queue (empty queue: cancelled).
class RecordingDialogs final : public Dialogs {
public:
    void message(const QString& text) override { messages.append(text); }
    void error(const QString& text) override { errors.append(text); }
    QString openFile(QWidget*, const QString&, const QString& filter) override {
        filters.append(filter);
        return nextFiles.isEmpty() ? QString() : nextFiles.takeFirst();
    }
    void clear() {
        messages.clear();
        errors.clear();
        filters.clear();
    }

    QStringList messages;
    QStringList errors;
    QStringList filters;
    QStringList nextFiles;
};

}  // namespace lavena
