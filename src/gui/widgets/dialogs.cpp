#include "gui/widgets/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace lavena {

void WidgetDialogs::message(const QString& text) {
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(), text);
}

void WidgetDialogs::error(const QString& text) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), text);
}

QString WidgetDialogs::openFile(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

}  // namespace lavena
