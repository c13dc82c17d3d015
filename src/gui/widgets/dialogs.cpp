/*
 * Implements the dialogs interface with Qt's modal boxes, each parented to the active window and
 * titled with the application name. Message, error and confirm also write a log line first or
 * after the answer, so every box a person sees is recorded.
 */
#include "gui/widgets/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "io/log.h"

namespace lavena {

void WidgetDialogs::message(const QString& text) {
    Log::line(QStringLiteral("message box: ") + text);
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(), text);
}

void WidgetDialogs::error(const QString& text) {
    // Every failure that reaches a person passes here: the guard and the application's last net.
    Log::line(QStringLiteral("error box: ") + text);
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), text);
}

bool WidgetDialogs::confirm(const QString& text) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    box.setDefaultButton(box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole));
    box.exec();
    // Only a click on Да counts; Нет, or closing the box any other way, gives false.
    const bool confirmed = box.clickedButton() == yes;
    Log::line(QStringLiteral("question: ") + text +
              (confirmed ? QStringLiteral(" yes") : QStringLiteral(" no")));
    return confirmed;
}

QString WidgetDialogs::openFile(QWidget* parent, const QString& title, const QString& filter,
                                const QString& folder) {
    // Qt takes the folder before the filter, the reverse of this method's order.
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

}  // namespace lavena
