// The owner's pages as HTML: login, "Сейчас", "Период" and, at a head office, "Сеть", with the page's
// own style sheet.

#include "web/statuspages.h"

#include "domain/barrier.h"
#include "domain/texts.h"
#include "io/chartsvg.h"

namespace lavena {

namespace {

// Escapes <, >, & and quotes, so text taken from data (cashier names, phone numbers, site names,
// errors) shows as text and cannot add markup or break an attribute.
QString html(const QString& text) {
    return text.toHtmlEscaped();
}

// Which menu framed draws: None on the login page, Site with "Сейчас" as the first link,
// HeadOffice with "Сеть" in its place; both link "/" there.
enum class Menu { None, Site, HeadOffice };

// The frame of every page: its title, the menu (once logged in; a head office's has "Сеть" where a
// site's has "Сейчас") and the body.
QByteArray framed(const QString& title, const QString& body, Menu menu, int refreshSeconds = 0) {
    QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<link rel=\"stylesheet\" href=\"/style.css\">");
    // Zero or less adds no refresh tag. The live pages pass 15, which makes the browser reload
    // them every 15 seconds to match the line they print.
    if (refreshSeconds > 0)
        page += QStringLiteral("<meta http-equiv=\"refresh\" content=\"%1\">").arg(refreshSeconds);
    // The title is escaped here and in the heading, but body goes in as it is: every caller must
    // escape the values it puts into its body.
    page += QStringLiteral("<title>%1 — автомойка</title></head><body>").arg(html(title));
    if (menu != Menu::None) {
        // Logging out is a submitted POST form to /logout rather than a link, so merely following
        // or prefetching a URL does not end the session.
        page += QStringLiteral(
                    "<nav><a href=\"/\">%1</a> <a href=\"/period\">Период</a>"
                    "<form method=\"post\" action=\"/logout\"><button "
                    "type=\"submit\">Выйти</button></form></nav>")
                    .arg(menu == Menu::HeadOffice ? QStringLiteral("Сеть") : QStringLiteral("Сейчас"));
    }
    page += QStringLiteral("<main><h1>%1</h1>").arg(html(title)) + body +
            QStringLiteral("</main></body></html>\n");
    // Encoded as UTF-8 to match the charset the head declares.
    return page.toUtf8();
}

// Name and value are escaped and all three places are filled in one arg call, so a value
// containing "%3" is not replaced by the class. A bad row gets class "bad", which the style sheet
// shows bold and red.
QString row(const QString& name, const QString& value, bool bad = false) {
    return QStringLiteral("<tr%3><th>%1</th><td>%2</td></tr>")
        .arg(html(name), html(value), bad ? QStringLiteral(" class=\"bad\"") : QString());
}

const QString kNoDesk = QStringLiteral("нет данных кассы");

// The desk now: the shift, what it took, the tickets that wait.
QString deskRows(const DeskNow& desk, const QDate& today) {
    // Checked in this order: a database without the desk's tables shows "no data", a desk that
    // failed to read shows its error in red, and only then come the shift rows.
    if (!desk.kept)
        return row(QStringLiteral("Касса"), kNoDesk);
    if (!desk.error.isEmpty())
        return row(QStringLiteral("Касса"), desk.error, true);
    QString rows = row(QStringLiteral("Смена"), shiftText(desk, today));
    // The takings for the shift appear only while there is a shift; the unpaid tickets line is
    // added either way.
    if (desk.shift) {
        rows += row(QStringLiteral("Наличными за смену"), desk.cashTaken.toText());
        rows += row(QStringLiteral("Картой за смену"), desk.cardTaken.toText());
    }
    return rows + row(QStringLiteral("Талоны без оплаты"), unpaidText(desk.unpaid));
}

// A moment of a shift in a period's list: short enough for a phone's column.
QString shiftMoment(const QDateTime& at) {
    // A two-digit year and no seconds keep the cell at 14 characters.
    return at.toString(QStringLiteral("dd.MM.yy HH:mm"));
}

// A period's desk: payments by means and the shifts, each with what its drawer should have held,
// what was counted and the difference.
QString deskSection(const DeskPeriod& desk, const QString& heading) {
    QString body = heading;
    if (!desk.kept)
        return body + QStringLiteral("<p>%1</p>").arg(html(kNoDesk));
    if (!desk.error.isEmpty())
        return body + QStringLiteral("<p class=\"bad\">%1</p>").arg(html(desk.error));
    // Four rows of count and sum, one per means: cash, card, zero tickets and cancellations. Below
    // them come the cash and card totals net of cancellations.
    body += QStringLiteral("<table class=\"cars\"><tr><th>Оплаты</th><th>Число</th><th>Сумма</th></tr>");
    const auto means = [](const QString& name, const PaidCount& paid) {
        return QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
            .arg(html(name), QString::number(paid.count), html(paid.sum.toText()));
    };
    body += means(QStringLiteral("наличными"), desk.cash) + means(QStringLiteral("картой"), desk.card) +
            means(QStringLiteral("без оплаты (талон на 0)"), desk.none) +
            means(QStringLiteral("отмены"), desk.cancelled);
    body += QStringLiteral("</table><table>");
    body += row(QStringLiteral("Наличными за вычетом отмен"), desk.cashTaken.toText());
    body += row(QStringLiteral("Картой за вычетом отмен"), desk.cardTaken.toText());
    body += QStringLiteral("</table>");
    if (desk.shifts.isEmpty())
        return body + QStringLiteral("<p>Смен за период нет.</p>");
    body += QStringLiteral(
        "<table class=\"cars\"><tr><th>Кассир</th><th>Открыта</th><th>Закрыта</th><th>Ожидалось</th>"
        "<th>Посчитано</th><th>Разница</th></tr>");
    // A drawer figure the shift does not have shows as a dash rather than as zero.
    const auto money = [](const std::optional<Money>& m) { return m ? m->toText() : QStringLiteral("—"); };
    for (const Shift& shift : desk.shifts) {
        std::optional<Money> difference;
        // The difference is counted minus expected, and only when both are known: counted 900
        // against expected 1000 gives -100. A nonzero difference marks the shift's whole row red;
        // an unknown one leaves it plain.
        if (shift.cashCounted && shift.cashExpected)
            difference = *shift.cashCounted - *shift.cashExpected;
        const bool off = difference && *difference != Money();
        // One pass: a "%3" in a cashier's name is text, not a place for the next value.
        body +=
            QStringLiteral("<tr%7><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>")
                .arg(html(shift.cashier), shiftMoment(shift.openedAt),
                     shift.isOpen() ? QStringLiteral("открыта") : shiftMoment(shift.closedAt),
                     html(money(shift.cashExpected)), html(money(shift.cashCounted)), html(money(difference)),
                     off ? QStringLiteral(" class=\"bad\"") : QString());
    }
    return body + QStringLiteral("</table>");
}

const QString kNoBarriers = QStringLiteral("нет данных шлагбаумов");
// The order in which causes are listed, both in today's rows and in each day's cell of a period.
const OpeningCause kCauses[] = {OpeningCause::Ticket, OpeningCause::Payment, OpeningCause::Free,
                                OpeningCause::Staff, OpeningCause::Emergency};

// Today's barriers: each board answering or not, and, when the database answered, the openings by
// cause and the cars that went through without a ticket. Nothing at all at a wash without barriers.
QString barriersNowSection(const BarriersNow& b, bool databaseOk) {
    // Nothing at all, not even the heading, when there is nothing to show, so a wash without
    // barriers has no barrier section.
    if (!b.shown())
        return {};
    QString body = QStringLiteral("<h2>Шлагбаумы</h2><table>");
    for (const BarrierGateNow& gate : b.gates) {
        // The row is marked bad unless answering compares equal to true, so a board that gives no
        // answer is flagged as well as one that says no.
        body += row(QStringLiteral("Шлагбаум (%1)").arg(barrierGateText(gate.gate)), barrierStateText(gate),
                    gate.answering != true);
    }
    // Without the database, its own line says why nothing of today is known.
    const BarrierDay& today = b.today;
    // With databaseOk false none of these rows is added and only the boards show. Otherwise an
    // error, then a database without barrier data, then the counts are tried in that order.
    if (databaseOk && !today.error.isEmpty()) {
        body += row(QStringLiteral("Открытия"), today.error, true);
    } else if (databaseOk && !today.kept) {
        body += row(QStringLiteral("Открытия"), kNoBarriers);
    } else if (databaseOk) {
        const BarrierCounts& c = today.counts;
        body += row(QStringLiteral("Открытий сегодня"), QString::number(c.total()));
        for (const OpeningCause cause : kCauses) {
            const int n = c.openings.value(cause);
            // Every cause gets a row, zero included; only an emergency count above zero is flagged
            // red.
            body +=
                row(openingCauseText(cause), QString::number(n), cause == OpeningCause::Emergency && n > 0);
        }
        body += row(QStringLiteral("Машин без талона сегодня"), QString::number(c.withoutTicket),
                    c.withoutTicket > 0);
    }
    return body + QStringLiteral("</table>");
}

// A period's barriers day by day: the openings with their causes, those that failed, the cars over
// the loops and those without a ticket, and the report of staff openings and cars without a ticket.
QString barrierPeriodSection(const BarrierPeriod& b, const QString& heading, const QString& reportQuery) {
    // An error keeps the heading so that the failure is seen. No days returns nothing, not even
    // the heading.
    if (!b.error.isEmpty())
        return heading + QStringLiteral("<p class=\"bad\">%1</p>").arg(html(b.error));
    if (b.days.isEmpty())
        return {};  // a wash without barriers, or a period they did not work
    QString body = heading;
    // reportQuery arrives already escaped for an attribute (its & written as &amp;), so it goes
    // into the href as it is.
    body +=
        QStringLiteral(
            "<p><a href=\"/barriers.csv?%1\" download>Открытия сотрудником и машины без талона CSV</a></p>")
            .arg(reportQuery);
    // Five columns fit a phone's: each day's openings in one cell, their causes under their number.
    body += QStringLiteral(
        "<table class=\"cars days\"><tr><th>Дата</th><th>Открытия</th><th>Сбои</th><th>Машин</th>"
        "<th>Без талона</th></tr>");
    // What the owner should look into stands out: an emergency opening, an opening that failed, a
    // car without a ticket.
    const auto alarming = [](int n) {
        // A cell that turns red whenever its count is above zero; used for failed openings and
        // cars without a ticket, while passages stay plain.
        return QStringLiteral("<td%1>%2</td>")
            .arg(n > 0 ? QStringLiteral(" class=\"bad\"") : QString())
            .arg(n);
    };
    const auto line = [&alarming](const QString& day, const BarrierCounts& c) -> QString {
        QStringList causes;
        for (const OpeningCause cause : kCauses) {
            const int n = c.openings.value(cause);
            if (n == 0)
                continue;
            // Each cause with a nonzero count becomes "name n". Causes at zero are left out, and
            // an emergency is wrapped in red.
            const QString text = QStringLiteral("%1 %2").arg(openingCauseText(cause)).arg(n);
            causes << (cause == OpeningCause::Emergency
                           ? QStringLiteral("<span class=\"bad\">%1</span>").arg(text)
                           : text);
        }
        QString openings = QString::number(c.total());
        if (!causes.isEmpty())
            openings +=
                QStringLiteral("<br><span class=\"small\">%1</span>").arg(causes.join(QStringLiteral(", ")));
        // The cells follow the header: date, total openings with their causes beneath, failures,
        // passages, without ticket.
        return QStringLiteral("<tr><td>%1</td><td>%2</td>").arg(day, openings) + alarming(c.failedOpenings) +
               QStringLiteral("<td>%1</td>").arg(c.passages) + alarming(c.withoutTicket) +
               QStringLiteral("</tr>");
    };
    // One row per day in the container's key order, then an "Итого" row built from b.total with
    // the same cells and the same red marks.
    for (auto day = b.days.cbegin(); day != b.days.cend(); ++day)
        body += line(day.key().toString(QStringLiteral("dd.MM.yy")), day.value());
    body += line(QStringLiteral("Итого"), b.total);
    return body + QStringLiteral("</table>");
}

}  // namespace

// The message, usually a failed login, shows in red above the form. Without a menu the page offers
// nothing but the password.
QByteArray loginPage(const QString& message) {
    QString body;
    if (!message.isEmpty())
        body += QStringLiteral("<p class=\"bad\">%1</p>").arg(html(message));
    body += QStringLiteral(
        "<form method=\"post\" action=\"/login\" class=\"login\">"
        "<label>Пароль <input type=\"password\" name=\"password\" autocomplete=\"current-password\" "
        "required autofocus></label> <button type=\"submit\">Войти</button></form>");
    return framed(QStringLiteral("Вход"), body, Menu::None);
}

QByteArray nowPage(const NowStatus& s) {
    // The time of the status is escaped as any other text before it goes into the line.
    QString body = QStringLiteral("<p class=\"when\">%1, обновляется каждые 15 секунд</p><table>")
                       .arg(html(s.at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
    // When the database did not answer its row turns red, and every figure read from it below
    // (posts, takings, desk, cars inside) is left out.
    body += row(QStringLiteral("База данных"), s.database, !s.databaseOk);
    if (s.databaseOk) {
        // "free of total", red at zero or below: 0 of 4 marks the row.
        body += row(QStringLiteral("Свободно постов самообслуживания"),
                    QStringLiteral("%1 из %2").arg(s.selfServiceFree).arg(s.posts), s.selfServiceFree <= 0);
        body += row(QStringLiteral("Пост оператора"),
                    s.operatorPostBusy ? QStringLiteral("Занят") : QStringLiteral("Свободен"));
        body += row(QStringLiteral("Итого в кассе"), s.takings);
        body += row(QStringLiteral("Оплачено по талонам"), s.paid);
        body += deskRows(s.desk, s.at.date());
    }
    body += row(QStringLiteral("Принтер"), s.printer, !s.printerOk);
    body += row(QStringLiteral("Копия базы"), s.lastCopy);
    // The count of waiting messages turns the row red once any wait. Each waiting item is then
    // listed under the table in small type.
    body += row(QStringLiteral("Почта"),
                s.outbox.isEmpty() ? QStringLiteral("ничего не ждёт отправки")
                                   : QStringLiteral("ждут отправки: %1").arg(s.outbox.size()),
                !s.outbox.isEmpty());
    body += QStringLiteral("</table>");
    for (const QString& waiting : s.outbox)
        body += QStringLiteral("<p class=\"small\">%1</p>").arg(html(waiting));
    // Drawn even without the database, so the boards' own state still shows. databaseOk only
    // decides whether today's counts are added.
    body += barriersNowSection(s.barriers, s.databaseOk);
    if (s.databaseOk) {
        body += QStringLiteral("<h2>Сейчас на мойке: %1</h2>").arg(s.inside.size());
        if (!s.inside.isEmpty()) {
            body += QStringLiteral(
                "<table class=\"cars\"><tr><th>Телефон</th><th>Въезд</th><th>Минут</th>"
                "<th>Пост</th></tr>");
            for (const CarInside& car : s.inside) {
                // One pass: a "%3" in a stored phone number is text, not a place for the next value.
                body += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                            .arg(html(car.phone), car.entered.toString(QStringLiteral("HH:mm")),
                                 QString::number(car.minutes),
                                 car.operatorPost ? QStringLiteral("оператор") : QStringLiteral("самообсл."));
            }
            body += QStringLiteral("</table>");
        }
    }
    // Fifteen seconds here is the same period the line at the top of the page promises.
    return framed(QStringLiteral("Сейчас"), body, Menu::Site, 15);
}

namespace {

// A period's totals, its reports, its desk and its charts; a site's own under a heading of the site.
QString periodFigures(const PeriodStatus& p, const QString& reportQuery, bool underSite) {
    // An error replaces every figure, chart and report link for this period or site.
    if (!p.error.isEmpty())
        return QStringLiteral("<p class=\"bad\">%1</p>").arg(html(p.error));
    QString body = QStringLiteral("<table>");
    body += row(QStringLiteral("Машин"), QString::number(p.charts.cars));
    body += row(QStringLiteral("оператором"), QString::number(p.posts.operatorPost));
    body += row(QStringLiteral("самообслуживание"), QString::number(p.posts.selfService));
    // When a price is not a number the total cannot be counted: the row says so in red instead of
    // showing a sum.
    body += row(QStringLiteral("Итого"),
                p.charts.badPrice ? QStringLiteral("не считается: цена не число") : p.charts.total.toText(),
                p.charts.badPrice);
    body += row(QStringLiteral("Оплачено по талонам"), p.paid);
    body += QStringLiteral("</table>");
    // The same query, which is the range plus any site, serves both CSV links, so each report
    // covers exactly what the page shows.
    body += QStringLiteral(
                "<p><a href=\"/period.csv?%1\" download>Отчёт CSV за период</a> · "
                "<a href=\"/payments.csv?%1\" download>Оплаты CSV за период</a></p>")
                .arg(reportQuery);
    // Under a site's h2 the sections drop to h3, so that a head office's page nests them under
    // each site.
    body +=
        deskSection(p.desk, underSite ? QStringLiteral("<h3>Касса</h3>") : QStringLiteral("<h2>Касса</h2>"));
    body += barrierPeriodSection(
        p.barriers, underSite ? QStringLiteral("<h3>Шлагбаумы</h3>") : QStringLiteral("<h2>Шлагбаумы</h2>"),
        reportQuery);
    // Each chart twice: for a wide window, and for a phone, where the page's column is some 320 to 370
    // pixels wide and a picture drawn for 720 would shrink its labels to half their size. The style
    // shows one of the two.
    for (const BarChart* chart : {&p.charts.takingsPerDay, &p.charts.carsPerHour}) {
        // Both pictures go into one figure. The style sheet hides the narrow one by default and
        // swaps them at 700 pixels wide or less.
        body += QStringLiteral("<figure>") + QString::fromUtf8(barChartSvg(*chart, 720, 300, 11, "wide")) +
                QString::fromUtf8(barChartSvg(*chart, 320, 220, 12, "narrow")) + QStringLiteral("</figure>");
    }
    return body;
}

}  // namespace

QByteArray periodPage(const PeriodStatus& p) {
    // ISO dates (yyyy-MM-dd) are what a date input takes as its value, so the form shows the range
    // it was asked for.
    const QString from = p.first.toString(Qt::ISODate);
    const QString to = p.last.toString(Qt::ISODate);
    QString choice;
    if (!p.sites.isEmpty()) {
        // The empty option stands for all sites. The select is only drawn at a head office, where
        // sites is not empty.
        choice = QStringLiteral("<label>сайт <select name=\"site\"><option value=\"\">все сайты</option>");
        for (const QString& site : p.sites) {
            // Both %1 take the same escaped name. The site the page shows is marked selected, so a
            // second "Показать" keeps it.
            choice += QStringLiteral("<option value=\"%1\"%2>%1</option>")
                          .arg(html(site), site == p.site ? QStringLiteral(" selected") : QString());
        }
        choice += QStringLiteral("</select></label> ");
    }
    QString body = QStringLiteral(
                       "<form method=\"get\" action=\"/period\" class=\"range\">"
                       "<label>с <input type=\"date\" name=\"from\" value=\"%1\"></label> "
                       "<label>по <input type=\"date\" name=\"to\" value=\"%2\"></label> %3"
                       "<button type=\"submit\">Показать</button></form>")
                       .arg(from, to, choice);
    // Written with &amp; because it ends up inside href attributes.
    const QString range = QStringLiteral("from=%1&amp;to=%2").arg(from, to);
    // A nonempty list of sites is what makes this a head office's page, with "Сеть" in its menu.
    const Menu menu = p.sites.isEmpty() ? Menu::Site : Menu::HeadOffice;
    if (!p.error.isEmpty()) {
        body += QStringLiteral("<p class=\"bad\">%1</p>").arg(html(p.error));
        return framed(QStringLiteral("Период"), body, menu);
    }
    // A head office with no site chosen shows one section per site, each with its own report links
    // carrying site=. It returns without figures for the chain as a whole.
    if (!p.sites.isEmpty() && p.site.isEmpty()) {
        for (const PeriodStatus& site : p.perSite) {
            body += QStringLiteral("<h2>%1</h2>").arg(html(site.site)) +
                    periodFigures(site, range + QStringLiteral("&amp;site=") + html(site.site), true);
        }
        return framed(QStringLiteral("Период"), body, menu);
    }
    // A chosen site is headed by its name and its sections drop a level. A wash's own period has
    // no heading and keeps h2 sections.
    if (!p.site.isEmpty())
        body += QStringLiteral("<h2>%1</h2>").arg(html(p.site));
    body += periodFigures(p, p.site.isEmpty() ? range : range + QStringLiteral("&amp;site=") + html(p.site),
                          !p.site.isEmpty());
    return framed(QStringLiteral("Период"), body, menu);
}

namespace {

// A site's (or the chain's) barriers today, in two lines; none where no barrier worked today.
QString barrierTodayRows(const BarrierCounts& c) {
    // Nothing when no barrier worked today, so a site without barriers shows no barrier rows.
    if (c.isEmpty())
        return {};
    return row(QStringLiteral("Открытий шлагбаумов сегодня"), QString::number(c.total())) +
           row(QStringLiteral("Машин без талона сегодня"), QString::number(c.withoutTicket),
               c.withoutTicket > 0);
}

}  // namespace

// A non-empty error, such as the head office's server not answering, replaces every site's figures
// but keeps the menu and the 15-second refresh.
QByteArray chainPage(const ChainToday& chain, const QDateTime& at, const QString& error) {
    QString body = QStringLiteral("<p class=\"when\">%1, обновляется каждые 15 секунд</p>")
                       .arg(html(at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
    if (!error.isEmpty()) {
        body += QStringLiteral("<p class=\"bad\">%1</p>").arg(html(error));
        return framed(QStringLiteral("Сеть"), body, Menu::HeadOffice, 15);
    }
    // A missing sum means a price that is not a number. Its row says so and is marked red.
    const auto money = [](const std::optional<Money>& m) {
        return m ? m->toText() : QStringLiteral("не считается: цена не число");
    };
    // A small table per site, as the page of a site has it: readable on a phone's column.
    body += QStringLiteral("<h2>Вся сеть: сайтов %1</h2><table>").arg(chain.sites.size());
    body += row(QStringLiteral("Машин сегодня"), QString::number(chain.carsToday));
    body += row(QStringLiteral("Сейчас на мойке"), QString::number(chain.inService));
    body += row(QStringLiteral("Итого в кассе"), money(chain.cashTotal), !chain.cashTotal);
    body += row(QStringLiteral("Оплачено по талонам"), chain.paid.text());
    body += barrierTodayRows(chain.barriers);
    body += QStringLiteral("</table>");
    for (const SiteToday& s : chain.sites) {
        body += QStringLiteral("<h2>%1</h2><table>").arg(html(s.site.name));
        // A site that is not sending data shows contactText, in red. One that is sending shows the
        // moment of its latest data when that is known, otherwise just "идут".
        body += row(QStringLiteral("Данные"),
                    !s.site.streaming ? contactText(s.site, at)
                    : s.site.latestData.isValid()
                        ? QStringLiteral("идут, последние %1").arg(momentText(s.site.latestData, at))
                        : QStringLiteral("идут"),
                    !s.site.streaming);
        // Without figures the site's copy could not be read, and the row gives the reason in red
        // instead of the figures.
        if (s.figures) {
            const NowFigures& f = *s.figures;
            body += row(QStringLiteral("Машин сегодня"), QString::number(f.carsToday));
            body += row(QStringLiteral("Сейчас на мойке"),
                        QString::number(f.inService.operatorPost + f.inService.selfService));
            body += row(QStringLiteral("Итого в кассе"), money(f.cashTotal), !f.cashTotal);
            body += row(QStringLiteral("Оплачено по талонам"), f.paid.text());
            // The same checks as deskRows, in the same order, but without the shift's takings, to
            // keep each site's table short.
            if (!s.desk.kept)
                body += row(QStringLiteral("Касса"), kNoDesk);
            else if (!s.desk.error.isEmpty())
                body += row(QStringLiteral("Касса"), s.desk.error, true);
            else
                body += row(QStringLiteral("Смена"), shiftText(s.desk, at.date())) +
                        row(QStringLiteral("Талоны без оплаты"), unpaidText(s.desk.unpaid));
            if (!s.barriers.error.isEmpty())
                body += row(QStringLiteral("Шлагбаумы"), s.barriers.error, true);
            else
                body += barrierTodayRows(s.barriers.counts);
        } else {
            body += row(QStringLiteral("Копия сайта"), QStringLiteral("не прочитана: ") + s.error, true);
        }
        body += QStringLiteral("</table>");
    }
    return framed(QStringLiteral("Сеть"), body, Menu::HeadOffice, 15);
}

// Served at /style.css and linked from every framed page. .bad gives the red bold marks, and the
// media rule under 700 pixels swaps the wide chart for the narrow one.
QByteArray pageStyle() {
    return QByteArrayLiteral(
        "body{font-family:sans-serif;margin:0;background:#f4f6f8;color:#222}"
        "nav{display:flex;gap:1em;align-items:center;padding:.6em 1em;background:#1f4e79}"
        "nav a{color:#fff;font-weight:bold;text-decoration:none}"
        "nav form{margin-left:auto}"
        "main{max-width:60em;margin:0 auto;padding:.5em 1em}"
        "h1{font-size:1.4em}h2{font-size:1.15em}"
        "table{border-collapse:collapse;width:100%;background:#fff;margin:.5em 0}"
        "th,td{text-align:left;padding:.35em .5em;border-bottom:1px solid #ddd;vertical-align:top}"
        ".bad,.bad td{color:#b00020;font-weight:bold}"
        ".when,.small{color:#555;font-size:.9em}"
        "figure{margin:1em 0;background:#fff}svg{width:100%;height:auto}"
        "svg.narrow{display:none}@media (max-width:700px){svg.wide{display:none}svg.narrow{display:block}}"
        "input,button{font-size:1em;padding:.3em}"
        ".login label,.range label{display:inline-block;margin:.3em 0}"
        "table.days{font-size:.9em}table.days th,table.days td{padding:.35em .25em}\n");
}

}  // namespace lavena
