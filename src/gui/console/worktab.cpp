// The work tab: today's visits in service and served, free self-service posts, the operator post and
// the cash total.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>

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

std::optional<TaForm1::StaleGrids> TaForm1::applyOwnChanges(const QDate& today) {
    if (!today_.valid || today_.day != today || !today_.othersVersion)
        return std::nullopt;
    if (store_.othersVersion(today) != today_.othersVersion)
        return std::nullopt;  // the other gate wrote: read the day anew
    if (today_.takings.locale() != QLocale())
        return std::nullopt;  // prices are read in the locale of the moment
    const std::optional<QVector<Store::VisitChange>> changes = store_.ownChangesSince(today_.ownMark);
    if (!changes)
        return std::nullopt;
    VisitRows& open = *today_.open;
    VisitRows& served = *today_.served;

    // The whole batch is checked before the lists change, so that one the lists cannot take leaves
    // them as they were for the full read.
    QSet<qint64> entered, left;
    for (const Store::VisitChange& c : *changes) {
        const qint64 id = c.visit.id;
        if (!c.settled) {
            if (c.visit.dateIn == today)
                entered.insert(id);
            continue;
        }
        if (left.contains(id) || (!entered.contains(id) && open.indexOfKey(id) < 0))
            return std::nullopt;  // a visit these lists never held
        left.insert(id);
    }

    // A grid that shows a kept list as it is hears of each row that comes or goes, and keeps what
    // staff picked; one that does not is shown its list anew afterwards.
    const auto showsAsItIs = [](const TextGrid* grid, const VisitRows& rows) {
        const auto* cells = dynamic_cast<const VisitCells*>(grid->cells()->source());
        return cells && &cells->visits() == &rows && !grid->cells()->hasEdits();
    };
    const bool openLive = showsAsItIs(ncgrd_in, open);
    const bool servedLive = showsAsItIs(ncgrd_out, served);
    StaleGrids stale;
    for (const Store::VisitChange& c : *changes) {
        if (!c.settled) {
            if (c.visit.dateIn != today)
                continue;
            if (openLive)
                ncgrd_in->cells()->insertSourceRow(int(open.insertionPoint(c.visit.id)),
                                                   [&] { open.insertByKey(c.visit); });
            else
                open.insertByKey(c.visit);
            stale.open = !openLive;
            continue;
        }
        const qsizetype i = open.indexOfKey(c.visit.id);
        Visit v = open.at(i);
        if (openLive)
            ncgrd_in->cells()->removeSourceRow(int(i), [&] { open.removeAt(i); });
        else
            open.removeAt(i);
        stale.open = !openLive;
        v.dateOut = c.visit.dateOut;
        v.timeOut = c.visit.timeOut;
        v.price = c.visit.price;
        if (v.dateOut != today)
            continue;
        if (servedLive)
            ncgrd_out->cells()->insertSourceRow(int(served.insertionPoint(v.id)),
                                                [&] { served.insertByKey(v); });
        else
            served.insertByKey(v);
        stale.served = !servedLive;
        today_.takings.add(v.price, minutesBetween(v.timeIn, v.timeOut));
    }
    // The first price that is not a number is the first in the list's order, which the order of
    // the tickets need not be: the rare list that holds one is summed again.
    if (today_.takings.hasBadPrice()) {
        today_.takings = Takings(PricePolicy::workTab());
        today_.takings.addAll(served);
    }
    today_.ownMark = store_.ownChangeMark();
    return stale;
}

void TaForm1::SCButton5Click() {
    const QDate today = clock().today();
    const auto show = [](TextGrid* grid, const std::shared_ptr<VisitRows>& rows,
                         QList<VisitCells::Column> columns) {
        grid->cells()->showSource(std::make_shared<VisitCells>(rows, std::move(columns)));
    };
    if (const std::optional<StaleGrids> stale = applyOwnChanges(today)) {
        // A text typed into a cell still gives way to what is stored.
        if (stale->open || ncgrd_in->cells()->hasEdits())
            show(ncgrd_in, today_.open, VisitCells::inService());
        if (stale->served || ncgrd_out->cells()->hasEdits())
            show(ncgrd_out, today_.served, VisitCells::served());
    } else {
        // In service: all of today's open visits; then served today. A failure leaves the lists as
        // far as they were read. The lists the grids show are replaced, not changed.
        today_.valid = false;
        const std::optional<qint64> others = store_.othersVersion(today);
        const qint64 mark = store_.ownChangeMark();
        today_.open = std::make_shared<VisitRows>(store_.openVisitRows(today));
        show(ncgrd_in, today_.open, VisitCells::inService());
        today_.served = std::make_shared<VisitRows>(store_.servedVisitRows(today));
        show(ncgrd_out, today_.served, VisitCells::served());
        // The takings: minutes × the price written into each visit at its exit, so the total
        // neither changes when a tariff is edited later nor costs a query per visit.
        today_.takings = Takings(PricePolicy::workTab());
        today_.takings.addAll(*today_.served);
        today_.day = today;
        today_.othersVersion = others;
        today_.ownMark = mark;
        today_.valid = true;
    }

    // The post counts come from the in-service rows.
    const PostCounts open = countPosts(*today_.open);
    const int posts = se_posts->value();
    if (se_freepostov->value() != posts - open.selfService)  // setting it lays its text out again
        se_freepostov->setValue(posts - open.selfService);
    state_.posts_free = posts > open.selfService;
    // Only the operator sets the post back to free.
    if (open.operatorPost > 0)
        cbb_post1->setCurrentIndex(1);

    const QString total = today_.takings.total().toText();
    if (total != Label4->text()) {  // an entry leaves the total as it was: no new measuring
        Label4->setText(total);
        Label4->adjustSize();
    }
    showPrinterStatus();
}

}  // namespace lavena
