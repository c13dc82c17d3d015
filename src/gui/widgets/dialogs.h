#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace lavena {

// Every message box, error box and file dialog of the program goes through this interface, so that
// a test records what the program would have shown, and answers its file dialogs, without blocking.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal message box with an OK button, titled with the program's title.
    virtual void message(const QString& text) = 0;
    // The standard error box for a failure that no handler caught.
    virtual void error(const QString& text) = 0;
    // An open-file dialog showing `folder` first (empty: the dialog's own choice); the chosen
    // file's full path, or empty text when cancelled.
    virtual QString openFile(QWidget* parent, const QString& title, const QString& filter,
                             const QString& folder) = 0;
    // A question before something that cannot be undone, with "Да" and "Нет"; true for "Да".
    virtual bool confirm(const QString& text) = 0;
};

// The real boxes and dialogs.
class WidgetDialogs final : public Dialogs {
public:
    void message(const QString& text) override;
    void error(const QString& text) override;
    QString openFile(QWidget* parent, const QString& title, const QString& filter,
                     const QString& folder) override;
    bool confirm(const QString& text) override;
};

}  // namespace lavena
