#include "gui/console/console.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include "gui/widgets/dialogs.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/spinfield.h"
#include "gui/widgets/textgrid.h"
#include "gui/widgets/widgets.h"

namespace lavena {

TaForm1::TaForm1(AppState& state, const Services& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services), settings_(services.appDir) {
    setObjectName(QStringLiteral("aForm1"));
    setFont(tahoma(13));
    resize(1014, 638);
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    pgc1 = place<QTabWidget>(this, "pgc1", 0, 0, 1014, 638);
    ts1 = new QWidget;
    ts1->setObjectName(QStringLiteral("ts1"));
    ts2 = new QWidget;
    ts2->setObjectName(QStringLiteral("ts2"));
    ts3 = new QWidget;
    ts3->setObjectName(QStringLiteral("ts3"));
    pgc1->addTab(ts1, QStringLiteral("Работа"));
    pgc1->addTab(ts2, QStringLiteral("Настройки"));
    pgc1->addTab(ts3, QStringLiteral("Отчеты"));

    buildWorkTab();
    buildSettingsTab();
    buildReportsTab();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer_backup = new QTimer(this);
    Timer_backup->setObjectName(QStringLiteral("Timer_backup"));
    Timer_backup->setInterval(60 * 1000);  // the first a minute after start-up, then every hour
    connect(Timer_backup, &QTimer::timeout, this,
            [this]() { runGuarded(dialogs(), [this]() { Timer_backupTimer(); }); });
    Timer_otchet = new QTimer(this);
    Timer_otchet->setObjectName(QStringLiteral("Timer_otchet"));
    Timer_otchet->setInterval(30 * 60 * 1000);

    connectHandlers();
}

void TaForm1::connectHandlers() {
    onClick(btn_options, this, &TaForm1::btn_optionsClick);
    onClick(SCButton1, this, &TaForm1::SCButton1Click);
    onClick(SCButton2, this, &TaForm1::SCButton2Click);
    onClick(SCButton8, this, &TaForm1::SCButton8Click);
    onClick(SCButton3, this, &TaForm1::SCButton3Click);
    onClick(SCButton4, this, &TaForm1::SCButton4Click);
    onClick(SCButton9, this, &TaForm1::SCButton9Click);
    onClick(SCButton10, this, &TaForm1::setOperatorTariffClick);
    onClick(SCButton5, this, &TaForm1::SCButton5Click);
    onClick(SCButton11, this, &TaForm1::SCButton11Click);
    onClick(btn_spravka, this, &TaForm1::btn_spravkaClick);
    onClick(SCButton13, this, &TaForm1::SCButton13Click);
    onClick(btn_otchet0, this, &TaForm1::SCButton10Click);
    onClick(btn_otchet1, this, &TaForm1::btn_otchet1Click);
    onClick(btn_otchet_p, this, &TaForm1::btn_otchet_pClick);
    onClick(btn_synctime, this, &TaForm1::btn_synctimeClick);
    connect(Timer_otchet, &QTimer::timeout, this,
            [this]() { runGuarded(dialogs(), [this]() { Timer_otchetTimer(); }); });
    onClick(SCButton6, this, &TaForm1::SCButton6Click);
    onClick(SCButton7, this, &TaForm1::SCButton7Click);
    // The auto-open timers report their own failures and stay armed (see autoOpen).
    connect(Timer1, &QTimer::timeout, this, &TaForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TaForm1::Timer2Timer);
    connect(ncgrd3, &QAbstractItemView::clicked, this,
            [this]() { runGuarded(dialogs(), [this]() { ncgrd3Click(); }); });
}

TaForm1::~TaForm1() {
    // A copy still being written finishes first: it reads the database through its own connection.
    if (backupWorker_) {
        backupWorker_->wait();
        delete backupWorker_;
    }
}

void TaForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closed();
}

void TaForm1::buildSettingsTab() {
    const QFont text16 = tahoma(16);

    // Left column: the two background pictures with their previews.
    SCButton1 = place<QPushButton>(ts2, "SCButton1", 8, 8, 225, 33, QStringLiteral("Выбрать фон для въезда"));
    img1 = place<QLabel>(ts2, "img1", 8, 48, 225, 160);
    img1->setScaledContents(true);
    img1->setFrameShape(QFrame::Box);
    SCButton2 =
        place<QPushButton>(ts2, "SCButton2", 8, 216, 225, 33, QStringLiteral("Выбрать фон для выезда"));
    img2 = place<QLabel>(ts2, "img2", 8, 256, 225, 160);
    img2->setScaledContents(true);
    img2->setFrameShape(QFrame::Box);

    // Middle: the tariff list.
    SCGroupBox1 = place<QGroupBox>(ts2, "SCGroupBox1", 248, 8, 425, 425, QStringLiteral("Тарифы (минута)"));
    SCGroupBox1->setFont(text16);
    SCLabel3 = placeLabel(SCGroupBox1, "SCLabel3", QStringLiteral("Новое наименование"), 80, 32, tahoma(19));
    SCLabel3->resize(265, 22);
    e_tarifname = place<QLineEdit>(SCGroupBox1, "e_tarifname", 16, 56, 385, 27);
    SCLabel4 = placeLabel(SCGroupBox1, "SCLabel4", QStringLiteral("Новая расценка"), 16, 96, tahoma(19));
    SCLabel4->resize(161, 22);
    e_cena = place<QLineEdit>(SCGroupBox1, "e_cena", 184, 88, 217, 27);
    SCButton3 =
        place<QPushButton>(SCGroupBox1, "SCButton3", 16, 120, 193, 33, QStringLiteral("Добавить в список"));
    SCButton4 = place<QPushButton>(SCGroupBox1, "SCButton4", 208, 120, 193, 33, QStringLiteral("Изменить"));
    ncgrd3 =
        new TextGrid({QStringLiteral("Цена"), QStringLiteral("Наименование"), QStringLiteral("Tarif_id")},
                     {100, 200, 50}, SCGroupBox1);
    ncgrd3->setObjectName(QStringLiteral("ncgrd3"));
    ncgrd3->setGeometry(16, 160, 385, 249);
    ncgrd3->setFont(tahoma(13));
    ncgrd3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ncgrd3->setRows(5);

    // Top right: the database path and the three access codes.
    SCButton8 = place<QPushButton>(ts2, "SCButton8", 688, 8, 297, 33, QStringLiteral("Путь к базе данных"));
    SCFrameEdit3 = place<QLineEdit>(ts2, "SCFrameEdit3", 688, 44, 297, 27);
    placeLabel(ts2, "Label_password", QStringLiteral("Пароль закрытия рабочего окна"), 688, 78, tahoma(13));
    e_password = place<QLineEdit>(ts2, "e_password", 688, 96, 297, 27, QStringLiteral("836152947"));
    placeLabel(ts2, "Label_password2", QStringLiteral("Пароль печати справки"), 688, 128, tahoma(13));
    e_password2 = place<QLineEdit>(ts2, "e_password2", 688, 146, 297, 27, QStringLiteral("82468135"));
    placeLabel(ts2, "Label_password3", QStringLiteral("Пароль отправки отчета"), 688, 178, tahoma(13));
    e_password3 = place<QLineEdit>(ts2, "e_password3", 688, 196, 297, 27, QStringLiteral("831946"));

    // Below them: the two current tariffs.
    GroupBox3 = place<QGroupBox>(ts2, "GroupBox3", 688, 272, 297, 161, QStringLiteral("Текущие тарифы"));
    GroupBox3->setFont(text16);
    Label1 =
        placeLabel(GroupBox3, "Label1", QStringLiteral("Тариф самообслуживания"), 16, 24, tahoma(13, true));
    e_tarif0 = place<QLineEdit>(GroupBox3, "e_tarif0", 16, 48, 185, 27);
    SCButton9 = place<QPushButton>(GroupBox3, "SCButton9", 208, 48, 73, 33, QStringLiteral("Задать"));
    SCButton9->setFont(tahoma(13));
    Label2 = placeLabel(GroupBox3, "Label2", QStringLiteral("Тариф обслуживания оператором"), 8, 88,
                        tahoma(13, true));
    e_tarif1 = place<QLineEdit>(GroupBox3, "e_tarif1", 16, 112, 185, 27);
    SCButton10 = place<QPushButton>(GroupBox3, "SCButton10", 208, 108, 73, 33, QStringLiteral("Задать"));
    SCButton10->setFont(tahoma(13));

    // Bottom row: timers, offset, posts, print switch, logo, free minutes and the save button.
    GroupBox_timers = place<QGroupBox>(ts2, "GroupBox_timers", 8, 440, 330, 105, QStringLiteral("Таймеры"));
    placeLabel(GroupBox_timers, "Label_time1", QStringLiteral("Время вывода сообщения (c) "), 8, 30,
               tahoma(13));
    se_time1 = new SpinField(1, 100, GroupBox_timers);
    se_time1->setObjectName(QStringLiteral("se_time1"));
    se_time1->setGeometry(250, 26, 70, 27);
    placeLabel(GroupBox_timers, "Label_time2", QStringLiteral("Время вывода рабочего окна (c) "), 8, 68,
               tahoma(13));
    se_time2 = new SpinField(1, 100, GroupBox_timers);
    se_time2->setObjectName(QStringLiteral("se_time2"));
    se_time2->setGeometry(250, 64, 70, 27);

    placeLabel(ts2, "Label_vert1", QStringLiteral("Смещение элементов рабочего"), 350, 446, tahoma(13));
    placeLabel(ts2, "Label_vert2", QStringLiteral("окна по вертикали"), 350, 462, tahoma(13));
    se_vert = new SpinField(ts2);
    se_vert->setObjectName(QStringLiteral("se_vert"));
    se_vert->setGeometry(350, 482, 90, 27);

    SCLabel5 =
        placeLabel(ts2, "SCLabel5", QStringLiteral("Количество постов самообслуживания \"0\"  (всего)"), 350,
                   516, tahoma(13));
    se_posts = new SpinField(ts2);
    se_posts->setObjectName(QStringLiteral("se_posts"));
    se_posts->setGeometry(350, 536, 90, 27);

    cb_print =
        place<QCheckBox>(ts2, "cb_print", 460, 486, 210, 22, QStringLiteral("Разрешить печать талона"));

    placeLabel(ts2, "Label_logo", QStringLiteral("Лого-текст на талоне"), 688, 440, tahoma(13));
    e_logo = place<QLineEdit>(ts2, "e_logo", 688, 458, 297, 27);
    placeLabel(ts2, "Label_intime", QStringLiteral("Время на въезд"), 688, 496, tahoma(13));
    se_intime = new SpinField(ts2);
    se_intime->setObjectName(QStringLiteral("se_intime"));
    se_intime->setGeometry(800, 492, 70, 27);
    btn_options =
        place<QPushButton>(ts2, "btn_options", 688, 528, 297, 33, QStringLiteral("Сохранить настройки"));
}

void TaForm1::buildReportsTab() {
    GroupBox4 = place<QGroupBox>(ts3, "GroupBox4", 8, 8, 969, 561);
    GroupBox4->setFont(tahoma(16));
    placeLabel(GroupBox4, "Label6", QStringLiteral("с"), 24, 24, tahoma(16));
    const auto datePicker = [this](const char* name, int x) {
        auto* picker = place<QDateEdit>(GroupBox4, name, x, 21, 105, 24);
        picker->setFont(tahoma(13, true));
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        return picker;
    };
    dtp1 = datePicker("dtp1", 40);
    placeLabel(GroupBox4, "Label7", QStringLiteral("по"), 152, 24, tahoma(16));
    dtp2 = datePicker("dtp2", 184);
    SCButton11 =
        place<QPushButton>(GroupBox4, "SCButton11", 304, 16, 193, 33, QStringLiteral("Выбрать за период"));
    btn_spravka =
        place<QPushButton>(GroupBox4, "btn_spravka", 504, 16, 193, 33, QStringLiteral("Распечатать справку"));
    SCButton13 =
        place<QPushButton>(GroupBox4, "SCButton13", 704, 16, 193, 33, QStringLiteral("Распечатать ленту"));
    btn_synctime = place<QPushButton>(GroupBox4, "btn_synctime", 912, 24, 33, 25);
    btn_synctime->setToolTip(QStringLiteral("Синхронизация времени"));

    ncgrd1 = new TextGrid(
        {QStringLiteral("Время въезда"), QStringLiteral("Номер мобильника"), QStringLiteral("Время выезда"),
         QStringLiteral("Пост"), QStringLiteral("ID тарифа"), QStringLiteral("Цена")},
        {100, 200, 100, 80, 80, 80}, GroupBox4);
    ncgrd1->setObjectName(QStringLiteral("ncgrd1"));
    ncgrd1->setGeometry(8, 56, 785, 353);
    ncgrd1->setFont(tahoma(13));
    ncgrd1->cells()->setEditable(true);  // staff may correct a cell before printing
    ncgrd1->setRows(5);
    Label8 = placeLabel(GroupBox4, "Label8", QStringLiteral("Итого:"), 800, 240, tahoma(16));
    L_itogo2 = placeLabel(GroupBox4, "L_itogo2", QStringLiteral("0"), 856, 240, tahoma(16));
    L_itogo2->setMinimumWidth(100);
    ListBox1 = place<QListWidget>(GroupBox4, "ListBox1", 760, 200, 169, 33);
    ListBox1->hide();

    GroupBox5 = place<QGroupBox>(GroupBox4, "GroupBox5", 8, 416, 945, 137,
                                 QStringLiteral("отправка отчета по почте  "));
    placeLabel(GroupBox5, "Label9", QStringLiteral("почтовый ящик"), 16, 24, tahoma(13));
    e_mail = place<QLineEdit>(GroupBox5, "e_mail", 16, 46, 257, 27);
    placeLabel(GroupBox5, "Label10", QStringLiteral("логин"), 288, 24, tahoma(13));
    e_mail_login = place<QLineEdit>(GroupBox5, "e_mail_login", 280, 46, 185, 27);
    placeLabel(GroupBox5, "Label11", QStringLiteral("пароль"), 472, 24, tahoma(13));
    e_mail_password = place<QLineEdit>(GroupBox5, "e_mail_password", 472, 46, 185, 27);
    // Masked rather than white on white: the password must not be readable over a shoulder or by
    // selecting the field.
    e_mail_password->setEchoMode(QLineEdit::Password);
    placeLabel(GroupBox5, "Label12", QStringLiteral("получатель"), 664, 24, tahoma(13));
    e_res = place<QLineEdit>(GroupBox5, "e_res", 664, 46, 265, 27);
    for (QLineEdit* e : {e_mail, e_mail_login, e_mail_password, e_res})
        e->setFont(tahoma(16));
    btn_otchet0 =
        place<QPushButton>(GroupBox5, "btn_otchet0", 56, 88, 193, 33, QStringLiteral("По текщей дате"));
    btn_otchet_p =
        place<QPushButton>(GroupBox5, "btn_otchet_p", 272, 88, 193, 33, QStringLiteral("За период"));
    btn_otchet1 =
        place<QPushButton>(GroupBox5, "btn_otchet1", 480, 88, 233, 33, QStringLiteral("За предыдущую дату"));
    for (QPushButton* b : {btn_otchet0, btn_otchet_p, btn_otchet1})
        b->setFont(tahoma(13));
    Label13 = placeLabel(GroupBox5, "Label13", QStringLiteral("------------------"), 808, 96, tahoma(13));
    buildMailControls();
}

}  // namespace lavena
