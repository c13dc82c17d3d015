// The settings tab: saving the settings, choosing the background pictures and the database file.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "gui/console/console.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/spinfield.h"

namespace lavena {

QString TaForm1::pictureFilter() {
    return QStringLiteral("BMP-картинка (*.bmp)");
}

// Only a file of exactly this name is offered.
QString TaForm1::databaseFilter() {
    return QStringLiteral("База данных (lavena.db)");
}

void TaForm1::btn_optionsClick() {
    // Each key is written before the next, so a failing write leaves the earlier keys saved and ends
    // the save there: no snapshot and no "Save".
    const auto put = [this](const char* section, const char* key, const QString& value) {
        settings_.write_setting(QString::fromLatin1(section), QString::fromLatin1(key), value);
    };
    put("print", "onoff", cb_print->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    put("logo", "text", e_logo->text());
    put("intime", "text", se_intime->textValue());
    put("mail", "mail", e_mail->text());
    put("mail", "login", e_mail_login->text());
    put("mail", "password", e_mail_password->text());
    put("mail", "res", e_res->text());
    put("timers", "time1", se_time1->textValue());
    put("timers", "time2", se_time2->textValue());

    // The entry terminal's countdown, if still running, starts again only when its length changes.
    const int interval = se_time1->value() * 1000;
    if (Timer1->interval() != interval)
        Timer1->setInterval(interval);

    put("db", "path", SCFrameEdit3->text());
    put("login", "password", e_password->text());
    put("spravka", "password2", e_password2->text());
    put("otchet", "password3", e_password3->text());
    put("vert", "value", se_vert->textValue());
    state_.oldvert = state_.vert;
    put("oldvert", "value", QString::number(state_.oldvert));
    state_.vert = se_vert->value();
    put("tarifs", "1", e_tarif1->text());
    put("tarifs", "0", e_tarif0->text());

    SettingsSnapshot snapshot;
    snapshot.entryPicture = state_.entry_bg_path;
    snapshot.exitPicture = state_.exit_bg_path;
    snapshot.messageSeconds = se_time1->value();
    snapshot.openDelaySeconds = se_time2->value();
    snapshot.operatorTariffId = state_.operator_tariff_id;
    snapshot.selfServiceTariffId = state_.selfservice_tariff_id;
    snapshot.posts = se_posts->value();
    store_.addSnapshot(snapshot);

    dialogs().message(QStringLiteral("Save"));
}

QString TaForm1::choosePicture(QLabel* preview) {
    const QString path = dialogs().openFile(this, QString(), pictureFilter());
    if (path.isEmpty())
        return QString();
    preview->setPixmap(readPicture(path));
    return path;
}

void TaForm1::SCButton1Click() {
    const QString path = choosePicture(img1);
    if (path.isEmpty())
        return;
    store_.addEntryPicture(path);
    state_.entry_bg_path = path;
}

void TaForm1::SCButton2Click() {
    const QString path = choosePicture(img2);
    if (path.isEmpty())
        return;
    store_.addExitPicture(path);
    state_.exit_bg_path = path;
}

void TaForm1::SCButton8Click() {
    // Only fills in the path: the open connection stays as it is until the next start.
    const QString path = dialogs().openFile(this, QString(), databaseFilter());
    if (!path.isEmpty())
        SCFrameEdit3->setText(path);
}

}  // namespace lavena
