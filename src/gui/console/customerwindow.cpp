/*
 * Looks up a customer by the phone number typed in a dialog: it lists that number's visits with
 * what each was charged, sums them, and says how far the customer is from the next loyalty bonus.
 * It can also erase the number from the customer's finished visits. Both buttons start with
 * typedPhone, which throws when the field is empty. showCustomer reads the visits from the store
 * and fills the grid seven cells per visit. forgetCustomer asks the site to forget the phone,
 * frees the space, reruns showCustomer and reads the refreshed grid to tell whether the car is
 * still in the wash.
 */
#include "gui/console/customerwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <stdexcept>

#include "domain/charges.h"
#include "domain/clock.h"
#include "domain/texts.h"
#include "gui/console/context.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/textgrid.h"
#include "gui/widgets/widgets.h"
#include "site/sitesettings.h"
#include "store/store.h"
#include "ui_customerwindow.h"

namespace lavena {

CustomerWindow::CustomerWindow(ConsoleContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setFont(tahoma(13));  // the console's face
    Ui::CustomerWindow form;
    form.setupUi(this);
    applyFormFonts(this);
    phone_ = formControl<QLineEdit>(this, "e_client_phone");
    showButton_ = formControl<QPushButton>(this, "btn_client_show");
    visits_ = formControl<TextGrid>(this, "ncgrd_client");
    totals_ = formControl<QLabel>(this, "L_client_totals");
    nextBonus_ = formControl<QLabel>(this, "L_client_next");
    forgetButton_ = formControl<QPushButton>(this, "btn_client_forget");
    closeButton_ = formControl<QPushButton>(this, "btn_client_close");

    // Numbers as the gates take them: digits only.
    phone_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), phone_));
    // Seven columns: showCustomer must add exactly seven cells per visit, or the rows shift. Three
    // visits give 21 cells.
    visits_->setColumns({QStringLiteral("Дата въезда"), QStringLiteral("Въезд"),
                         QStringLiteral("Дата выезда"), QStringLiteral("Выезд"), QStringLiteral("Минут"),
                         QStringLiteral("Итого по талону"), QStringLiteral("Бонус")},
                        {90, 70, 90, 70, 60, 120, 220});
    // The grid stays empty until a number is shown.
    visits_->setRows(0);
    onClick(showButton_, this, &CustomerWindow::showCustomer);
    onClick(forgetButton_, this, &CustomerWindow::forgetCustomer);
    // Enter in the phone field clicks the show button, so it takes the same handler path as a
    // click.
    connect(phone_, &QLineEdit::returnPressed, showButton_, &QPushButton::click);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
}

Dialogs& CustomerWindow::dialogs() const {
    return context_.dialogs();
}

QString CustomerWindow::typedPhone() const {
    const QString phone = phone_->text().trimmed();
    // The thrown text is worded for the person at the console, as the message to show.
    if (phone.isEmpty())
        throw std::runtime_error("Введите номер телефона клиента");
    return phone;
}

void CustomerWindow::showCustomer() {
    const QString phone = typedPhone();
    Store& store = context_.store();
    const QVector<CustomerVisit> visits = store.visitsOfPhone(phone);
    const TimeTexts time;
    QVector<QString> cells;
    PaidTotal paid;
    for (const CustomerVisit& v : visits) {
        const Visit& visit = v.visit;
        cells << shortDateText(visit.dateIn) << time(visit.timeIn);
        // A visit still in the wash fills its other five cells with blanks and "в мойке", which
        // keeps its row at seven cells. It is not added to paid, so only finished visits count
        // toward the totals.
        if (visit.isOpen()) {
            cells << QString() << QString() << QString() << QStringLiteral("в мойке") << QString();
            continue;
        }
        // A finished visit without a charge is still added, and its total cell reads "не
        // известно".
        paid.add(v.charge);
        cells << shortDateText(visit.dateOut) << time(visit.timeOut)
              << QString::number(minutesBetween(visit.timeIn, visit.timeOut))
              << (v.charge ? v.charge->amount.toText() : QStringLiteral("не известно"))
              << (v.charge && v.charge->bonus ? bonusText(*v.charge->bonus) : QString());
    }
    visits_->cells()->replaceAll(std::move(cells));
    // With no visits, the totals line says so instead of showing counts of zero.
    if (visits.isEmpty()) {
        totals_->setText(QStringLiteral("Визитов с этим номером нет"));
    } else {
        totals_->setText(QStringLiteral("Визитов: %1, завершено: %2. %3. Бонусов получено: %4")
                             .arg(visits.size())
                             .arg(paid.visits)
                             .arg(paid.line())
                             .arg(paid.bonuses));
    }
    const LoyaltyRule rule = context_.settings().loyalty();
    // With the rule off, the count toward the next bonus is not read at all.
    if (!rule.on) {
        nextBonus_->setText(QStringLiteral("Бонусы постоянным клиентам выключены"));
        return;
    }
    const QDate today = context_.clock().today();
    // Counts the number's settled visits from the rule's first counted day through today. That
    // count drives both the visits text and the visits still needed for the bonus.
    const int settled = store.settledVisitsOf(phone, rule.firstCountedDay(today), today);
    nextBonus_->setText(QStringLiteral("За %1: %2. ")
                            .arg(QStringLiteral("последние %1 дн.").arg(rule.days), visitsText(settled)) +
                        visitsToBonusText(rule.visitsToBonus(settled), rule.bonus));
}

void CustomerWindow::forgetCustomer() {
    const QString phone = typedPhone();
    // Declining returns before anything is changed.
    if (!dialogs().confirm(QStringLiteral(
            "Удалить данные клиента? Номер телефона будет стёрт во всех его завершённых визитах; время, "
            "минуты и суммы останутся в отчётах. Вернуть номер будет нельзя.")))
        return;
    const PhoneRetention::CustomerForgotten forgotten = context_.site.phones().forgetCustomer(phone);
    // Space is freed only after the number has been forgotten.
    context_.site.eraseFreedSpace();
    // What the list shows now are the visits still in service, which keep the number until they leave.
    showCustomer();
    QString done =
        QStringLiteral("Данные клиента удалены: номер стёрт в завершённых визитах (%1).").arg(forgotten.visits);
    // The parts of the report are added only when they apply: kept tickets deleted, tickets that
    // could not be deleted, and a car still in service.
    if (forgotten.keptTickets > 0)
        done += QStringLiteral(" Сохранённые талоны клиента удалены (%1).").arg(forgotten.keptTickets);
    if (!forgotten.keptFailure.isEmpty())
        done += QStringLiteral(" Сохранённые талоны не удалены: ") + forgotten.keptFailure;
    // The grid was just refilled by showCustomer, so any row left is a visit still in service that
    // keeps the number.
    if (visits_->rows() > 0)
        done += QStringLiteral(" Машина клиента ещё в мойке: после выезда удалите данные ещё раз.");
    dialogs().message(done);
}

}  // namespace lavena
