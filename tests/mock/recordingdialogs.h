#pragma once

#include <QStringList>

#include "gui/widgets/dialogs.h"

namespace lavena {

// Keeps what would have been shown and answers file dialogs and questions from queues (empty
// queue: cancelled, "Нет").
class RecordingDialogs final : public Dialogs {
public:
    void message(const QString& text) override { messages.append(text); }
    void error(const QString& text) override { errors.append(text); }
    QString openFile(QWidget*, const QString&, const QString& filter, const QString& folder) override {
        filters.append(filter);
        folders.append(folder);
        return nextFiles.isEmpty() ? QString() : nextFiles.takeFirst();
    }
    bool confirm(const QString& text) override {
        questions.append(text);
        return !nextAnswers.isEmpty() && nextAnswers.takeFirst();
    }
    void clear() {
        messages.clear();
        errors.clear();
        filters.clear();
        folders.clear();
        questions.clear();
    }

    QStringList messages;
    QStringList errors;
    QStringList filters;
    QStringList folders;  // where each file dialog opened
    QStringList nextFiles;
    QStringList questions;
    QList<bool> nextAnswers;
};

}  // namespace lavena
