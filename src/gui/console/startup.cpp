// Start-up of the operator console: the creation handler and the start-up sequence.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "domain/clock.h"
#include "domain/texts.h"
#include "gui/console/console.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/spinfield.h"
#include "gui/widgets/textgrid.h"
#include "io/dbserver.h"
#include "io/log.h"

namespace lavena {

QString TaForm1::file_version_text() {
    // Four numbers, each one 16-bit half of the two version words; missing ones count 0.
    const QStringList parts = QString::fromLatin1(LAVENA_VERSION).split(QLatin1Char('.'));
    QStringList numbers;
    for (int i = 0; i < 4; ++i) {
        const unsigned value = i < parts.size() ? parts.at(i).toUInt() : 0u;
        numbers.append(QString::number(value & 0xFFFFu));
    }
    return numbers.join(QLatin1Char('.'));
}

void TaForm1::FormCreate() {
    setWindowTitle(QStringLiteral(" Управление терминалом  ") + file_version_text());
    SCButton4->setToolTip(QStringLiteral("Do not change on work time!!"));
    const QDateTime now = clock().now();
    dtp1->setDate(now.date());
    dtp2->setDate(now.date());
    my_init();
}

void TaForm1::loadSettings() {
    const SettingsFile& s = settings_;
    // Keys read only when present keep the control's creation value otherwise.
    const auto ifPresent = [&s](const char* section, const char* key, auto&& apply) {
        const QString value = s.read_setting(QString::fromLatin1(section), QString::fromLatin1(key));
        if (!value.isEmpty())
            apply(value);
    };

    ifPresent("spravka", "password2", [this](const QString& v) { e_password2->setText(trimBlanks(v)); });
    e_mail->setText(trimBlanks(s.read_setting(QStringLiteral("mail"), QStringLiteral("mail"))));
    e_mail_login->setText(trimBlanks(s.read_setting(QStringLiteral("mail"), QStringLiteral("login"))));
    e_mail_password->setText(trimBlanks(s.read_setting(QStringLiteral("mail"), QStringLiteral("password"))));
    e_res->setText(s.read_setting(QStringLiteral("mail"), QStringLiteral("res")));
    ifPresent("logo", "text", [this](const QString& v) { e_logo->setText(v); });
    const QString intime = s.read_setting(QStringLiteral("intime"), QStringLiteral("text"));
    se_intime->setTextValue(intime.isEmpty() ? QStringLiteral("5") : intime);
    ifPresent("print", "onoff", [this](const QString& v) { cb_print->setChecked(v == QLatin1String("1")); });
    ifPresent("db", "path", [this](const QString& v) { SCFrameEdit3->setText(v); });
    ifPresent("login", "password", [this](const QString& v) { e_password->setText(v); });
    ifPresent("otchet", "password3", [this](const QString& v) { e_password3->setText(v); });
    ifPresent("vert", "value", [this](const QString& v) { se_vert->setTextValue(v); });
    state_.vert = se_vert->value();
    ifPresent("oldvert", "value", [this](const QString& v) {
        // Not a field, so nothing corrects it: a value that is no whole number ends start-up here.
        const std::optional<qint64> n = parseWholeNumber(v);
        if (!n || *n < INT32_MIN || *n > INT32_MAX) {
            throw std::runtime_error(
                QStringLiteral("'%1' is not a valid integer value").arg(v).toStdString());
        }
        state_.oldvert = static_cast<std::int32_t>(*n);
    });
    ifPresent("timers", "time1", [this](const QString& v) { se_time1->setTextValue(v); });
    ifPresent("timers", "time2", [this](const QString& v) { se_time2->setTextValue(v); });
}

void TaForm1::loadTariffList(bool resolveCurrent) {
    const QVector<Tariff> list = store_.tariffs();
    if (resolveCurrent) {
        state_.operator_tariff_id = 0;
        state_.selfservice_tariff_id = 0;
    }
    QVector<QString> cells;
    cells.reserve(list.size() * 3);
    for (const Tariff& t : list) {
        cells << t.price << t.description << QString::number(t.id);
        if (!resolveCurrent)
            continue;
        // Ids are 32-bit: a larger key keeps its low half.
        // Names compare as one line each: the settings file holds a name's line breaks as blanks.
        if (oneLineName(t.description) == oneLineName(e_tarif1->text()))
            state_.operator_tariff_id = static_cast<std::int32_t>(t.id);
        if (oneLineName(t.description) == oneLineName(e_tarif0->text()))
            state_.selfservice_tariff_id = static_cast<std::int32_t>(t.id);
    }
    // The selected row survives a reload while it is still in the list, else the last row is taken.
    const int selected = ncgrd3->currentRow();
    ncgrd3->cells()->replaceAll(std::move(cells));
    const int rows = ncgrd3->rows();
    ncgrd3->setCurrentRow(selected < 0 ? 0 : std::min(selected, rows - 1));
}

void TaForm1::my_init() {
    pgc1->setCurrentIndex(0);
    state_.operator_tariff_id = 0;
    state_.selfservice_tariff_id = 0;
    state_.vert = 0;

    loadSettings();
    Timer1->setInterval(se_time2->value() * 1000);
    Timer2->setInterval(se_time2->value() * 1000);

    // Failures up to here end start-up at once and are shown in the error box.
    state_.exe_dir = QDir(services_.appDir).absolutePath() + QLatin1Char('/');
    // With a database server in the settings both gate PCs use it and the path is not used.
    openDatabase(store_, settings_, SCFrameEdit3->text());
    if (store_.onNetworkDrive()) {
        Label_netdrive->setText(
            QStringLiteral("База данных лежит на сетевом диске: так её можно повредить. Для двух компьютеров "
                           "на въезде и выезде используйте сервер базы данных (см. руководство)."));
        Label_netdrive->show();
        Log::line(QStringLiteral("the database is on a network drive: ") + store_.path());
    }

    // A picture that cannot be shown must not cost the posts count, the tariffs and the clock, or
    // every ticket would be priced 0: it is reported, and start-up goes on. A failure of the database
    // itself ends the block.
    bool notCorrect = false;
    const auto tryPicture = [&](QLabel* preview, const QString& path) {
        try {
            preview->setPixmap(readPicture(path));
        } catch (const PictureError&) {
            notCorrect = true;
        }
    };
    try {
        state_.entry_bg_path = store_.latestEntryPicture();
        tryPicture(img1, state_.entry_bg_path);
        state_.exit_bg_path = store_.latestExitPicture();
        tryPicture(img2, state_.exit_bg_path);

        const std::optional<qint64> posts = store_.latestPostsCount();
        se_posts->setTextValue(posts ? QString::number(*posts) : QStringLiteral("0"));

        const QString tarif1 = settings_.read_setting(QStringLiteral("tarifs"), QStringLiteral("1"));
        if (!tarif1.isEmpty())
            e_tarif1->setText(tarif1);
        const QString tarif0 = settings_.read_setting(QStringLiteral("tarifs"), QStringLiteral("0"));
        if (!tarif0.isEmpty())
            e_tarif0->setText(tarif0);
        loadTariffList(true);

        btn_synctimeClick();  // as a click of the clock button
    } catch (const std::exception&) {
        notCorrect = true;
    }
    if (notCorrect)
        dialogs().message(QStringLiteral("Options is not correct"));

    QCoreApplication::processEvents();
    obeyCommandLine();
    startMailing();
}

void TaForm1::obeyCommandLine() {
    Timer_backup->start();
    const QString p = trimBlanks(services_.arguments.value(0));
    if (p == QLatin1String("in")) {
        Timer1->start();
    } else if (p == QLatin1String("out")) {
        Timer2->start();
        Timer_otchet->start();
    }
}

}  // namespace lavena
