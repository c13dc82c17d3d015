// The work tab: today's visits in service and served, free self-service posts, the operator post and
// the cash total.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "domain/clock.h"
#include "domain/takings.h"
#include "domain/texts.h"
#include "gui/console/console.h"
#include "gui/widgets/spinfield.h"
#include "gui/widgets/textgrid.h"
#include "gui/widgets/widgets.h"

namespace lavena {

void TaForm1::buildWorkTab() {
    GroupBox1 = place<QGroupBox>(ts1, "GroupBox1", 0, 0, 993, 569);
    const QFont caption = tahoma(19);
    SCLabel1 = placeLabel(GroupBox1, "SCLabel1", QStringLiteral("Свободных постов 0 (самообслуживания)"), 24,
                          40, caption);
    se_freepostov = new SpinField(GroupBox1);
    se_freepostov->setObjectName(QStringLiteral("se_freepostov"));
    se_freepostov->setGeometry(440, 32, 61, 33);
    se_freepostov->setFont(tahoma(21, true));
    se_freepostov->setStyleSheet(QStringLiteral("color: maroon"));
    se_freepostov->setReadOnly(true);
    se_freepostov->setButtonSymbols(QAbstractSpinBox::NoButtons);
    SCLabel2 =
        placeLabel(GroupBox1, "SCLabel2", QStringLiteral("Состояние поста 1 ( оператора)"), 24, 96, caption);
    cbb_post1 = place<QComboBox>(GroupBox1, "cbb_post1", 360, 88, 145, 33);
    cbb_post1->addItems({QStringLiteral("Свободен"), QStringLiteral("Занят")});
    cbb_post1->setCurrentIndex(0);
    cbb_post1->setFont(tahoma(21));
    cbb_post1->setStyleSheet(QStringLiteral("color: maroon"));
    SCButton6 = place<QPushButton>(GroupBox1, "SCButton6", 784, 72, 193, 33, QStringLiteral("Въезд"));
    SCButton7 = place<QPushButton>(GroupBox1, "SCButton7", 784, 120, 193, 33, QStringLiteral("Выезд"));
    SCButton5 =
        place<QPushButton>(GroupBox1, "SCButton5", 408, 192, 193, 33, QStringLiteral("Обновить списки"));
    for (QPushButton* b : {SCButton5, SCButton6, SCButton7})
        b->setFont(tahoma(16));
    SCLabel6 = placeLabel(GroupBox1, "SCLabel6", QStringLiteral("Обслуживаются"), 136, 200, caption);
    SCLabel7 = placeLabel(GroupBox1, "SCLabel7", QStringLiteral("Обслужено"), 696, 200, caption);

    ncgrd_in = new TextGrid({QStringLiteral("Время въезда"), QStringLiteral("Номер мобильника"),
                             QStringLiteral("Пост"), QStringLiteral("ID тарифа")},
                            {100, 200, 50, 80}, GroupBox1);
    ncgrd_in->setObjectName(QStringLiteral("ncgrd_in"));
    ncgrd_in->setGeometry(8, 232, 481, 281);
    ncgrd_out = new TextGrid(
        {QStringLiteral("Время въезда"), QStringLiteral("Номер мобильника"), QStringLiteral("Время выезда"),
         QStringLiteral("Пост"), QStringLiteral("ID тарифа"), QStringLiteral("Цена")},
        {100, 200, 100, 80, 80, 80}, GroupBox1);
    ncgrd_out->setObjectName(QStringLiteral("ncgrd_out"));
    ncgrd_out->setGeometry(504, 232, 481, 289);
    for (TextGrid* g : {ncgrd_in, ncgrd_out}) {
        g->setFont(tahoma(13));
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setRows(5);
    }
    Label3 = place<QLabel>(GroupBox1, "Label3", 576, 528, 170, 29, QStringLiteral("Итого в кассе:"));
    Label3->setFont(tahoma(24));
    Label4 = placeLabel(GroupBox1, "Label4", QStringLiteral("0"), 752, 528, tahoma(24));
    buildPrinterControls();
}

void TaForm1::SCButton5Click() {
    const QDate today = clock().today();
    const TimeTexts timeText;

    // In service: all of today's open visits; the post counts come from the same rows.
    const QVector<Visit> open = store_.openVisits(today);
    QVector<QString> cells;
    cells.reserve(open.size() * 4);
    int openSelfService = 0;
    bool operatorBusy = false;
    for (const Visit& v : open) {
        cells << timeText(v.timeIn) << v.phone << QString::number(v.postType) << QString::number(v.tariffId);
        if (v.postType == SelfServicePost)
            ++openSelfService;
        if (v.postType == OperatorPost)
            operatorBusy = true;
    }
    ncgrd_in->cells()->replaceAll(std::move(cells));

    // Served today, and the takings: minutes × the price written into each visit at its exit, so the
    // total neither changes when a tariff is edited later nor costs a query per visit.
    const QVector<Visit> served = store_.servedVisits(today);
    cells.clear();
    cells.reserve(served.size() * 6);
    Takings takings(PricePolicy::ListFirst);
    for (const Visit& v : served) {
        const QString price = v.price.value_or(QString());
        cells << timeText(v.timeIn) << v.phone << timeText(v.timeOut) << QString::number(v.postType)
              << QString::number(v.tariffId) << price;
        takings.add(price, minutesBetween(v.timeIn, v.timeOut));
    }
    ncgrd_out->cells()->replaceAll(std::move(cells));

    const int posts = se_posts->value();
    se_freepostov->setValue(posts - openSelfService);
    state_.posts_free = posts > openSelfService;
    // Only the operator sets the post back to free.
    if (operatorBusy)
        cbb_post1->setCurrentIndex(1);

    Label4->setText(takings.total().toText());
    Label4->adjustSize();
    showPrinterStatus();
}

}  // namespace lavena
