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
#include "gui/console/visitcells.h"
#include "gui/widgets/spinfield.h"
#include "gui/widgets/textgrid.h"
#include "gui/widgets/widgets.h"

namespace lavena {

void TaForm1::buildWorkTab() {
    GroupBox1 = place<QGroupBox>(ts1, "GroupBox1", 0, 0, 993, 569);
    // The captions keep the sizes they were drawn with; their text is centred in that height.
    const auto caption = [this](const char* name, const QString& text, int x, int y, int w) {
        auto* label = place<QLabel>(GroupBox1, name, x, y, w, 17, text);
        label->setFont(tahoma(19));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    };
    SCLabel1 = caption("SCLabel1", QStringLiteral("Свободных постов 0 (самообслуживания)"), 24, 40, 401);
    se_freepostov = new SpinField(GroupBox1);
    se_freepostov->setObjectName(QStringLiteral("se_freepostov"));
    se_freepostov->setGeometry(440, 32, 41, 33);
    se_freepostov->setFont(tahoma(21, true));
    se_freepostov->setStyleSheet(QStringLiteral("color: maroon"));
    se_freepostov->setReadOnly(true);
    se_freepostov->setButtonSymbols(QAbstractSpinBox::NoButtons);
    SCLabel2 = caption("SCLabel2", QStringLiteral("Состояние поста 1 ( оператора)"), 24, 96, 329);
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
    SCLabel6 = caption("SCLabel6", QStringLiteral("Обслуживаются"), 136, 200, 201);
    SCLabel7 = caption("SCLabel7", QStringLiteral("Обслужено"), 696, 200, 201);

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
    Label3 = place<QLabel>(GroupBox1, "Label3", 576, 528, 160, 29, QStringLiteral("Итого в кассе:"));
    Label3->setFont(tahoma(24));
    Label4 = placeLabel(GroupBox1, "Label4", QStringLiteral("0"), 752, 528, tahoma(24));
    Label_netdrive = place<QLabel>(GroupBox1, "Label_netdrive", 8, 522, 560, 44);
    Label_netdrive->setFont(tahoma(13, true));
    Label_netdrive->setStyleSheet(QStringLiteral("color: red"));
    Label_netdrive->setWordWrap(true);
    Label_netdrive->hide();
    buildPrinterControls();
}

bool TaForm1::applyOwnChanges(const QDate& today) {
    if (!today_.valid || today_.day != today || !today_.othersVersion)
        return false;
    if (store_.othersVersion() != today_.othersVersion)
        return false;  // the other gate wrote: read the day anew
    const std::optional<QVector<Store::VisitChange>> changes = store_.ownChangesSince(today_.ownMark);
    if (!changes)
        return false;
    VisitRows open = today_.open;
    VisitRows served = today_.served;
    for (const Store::VisitChange& c : *changes) {
        if (!c.settled) {
            if (c.visit.dateIn == today)
                open.insertByKey(c.visit);
            continue;
        }
        const qsizetype i = open.indexOfKey(c.visit.id);
        if (i < 0)
            return false;  // a visit these lists never held
        Visit v = open.at(i);
        open.removeAt(i);
        v.dateOut = c.visit.dateOut;
        v.timeOut = c.visit.timeOut;
        v.price = c.visit.price;
        if (v.dateOut == today)
            served.insertByKey(v);
    }
    today_.open = std::move(open);
    today_.served = std::move(served);
    today_.ownMark = store_.ownChangeMark();
    return true;
}

void TaForm1::SCButton5Click() {
    const QDate today = clock().today();
    const auto show = [](TextGrid* grid, const VisitRows& rows, QList<VisitCells::Column> columns) {
        grid->cells()->showSource(std::make_shared<VisitCells>(rows, std::move(columns)));
    };
    if (applyOwnChanges(today)) {
        show(ncgrd_in, today_.open, VisitCells::inService());
        show(ncgrd_out, today_.served, VisitCells::served());
    } else {
        // In service: all of today's open visits; then served today. A failure leaves the lists as
        // far as they were read.
        today_.valid = false;
        const std::optional<qint64> others = store_.othersVersion();
        const qint64 mark = store_.ownChangeMark();
        today_.open = store_.openVisitRows(today);
        show(ncgrd_in, today_.open, VisitCells::inService());
        today_.served = store_.servedVisitRows(today);
        show(ncgrd_out, today_.served, VisitCells::served());
        today_.day = today;
        today_.othersVersion = others;
        today_.ownMark = mark;
        today_.valid = true;
    }

    // The post counts come from the in-service rows.
    const PostCounts open = countPosts(today_.open);
    // The takings: minutes × the price written into each visit at its exit, so the total neither
    // changes when a tariff is edited later nor costs a query per visit.
    Takings takings(PricePolicy::workTab());
    takings.addAll(today_.served);

    const int posts = se_posts->value();
    se_freepostov->setValue(posts - open.selfService);
    state_.posts_free = posts > open.selfService;
    // Only the operator sets the post back to free.
    if (open.operatorPost > 0)
        cbb_post1->setCurrentIndex(1);

    Label4->setText(takings.total().toText());
    Label4->adjustSize();
    showPrinterStatus();
}

}  // namespace lavena
